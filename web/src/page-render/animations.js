// Entrance animations: elements carrying one of these classes stay invisible
// until enough of them scrolls into view, then play their animation once.

export const ANIMATION_CLASSES = Object.freeze([
  'blinker', 'jump', 'bounceIn', 'bounceInDown', 'bounceInLeft', 'bounceInRight', 'bounceInUp',
  'fadeIn', 'fadeInDown', 'fadeInDownBig', 'fadeInLeft', 'fadeInLeftBig', 'fadeInRight',
  'fadeInRightBig', 'fadeInUp', 'fadeInUpBig', 'flipInX', 'flipInY', 'lightSpeedIn', 'rotateIn',
  'rotateInDownLeft', 'rotateInDownRight', 'rotateInUpLeft', 'rotateInUpRight', 'zoomIn',
  'zoomInDown', 'zoomInLeft', 'zoomInRight', 'zoomInUp', 'slideInDown', 'slideInLeft',
  'slideInRight', 'slideInUp', 'heartbeat', 'slideInDownSmall',
]);

const THRESHOLDS = Array.from({ length: 11 }, (_, i) => i / 10);
const DEFAULT_THRESHOLD = 0.3;

export function animationThreshold(element) {
  const value = Number(element.getAttribute('data-threshold'));
  return element.hasAttribute('data-threshold') && Number.isFinite(value) ? value : DEFAULT_THRESHOLD;
}

function play(element, observer) {
  observer.unobserve(element);
  const names = ANIMATION_CLASSES.filter((name) => element.classList.contains(name));
  element.style.visibility = 'hidden';
  element.classList.remove(...names);
  setTimeout(() => {
    element.style.setProperty('opacity', '1', 'important');
    element.classList.add(...names);
    element.style.visibility = '';
  }, 100);
}

// Watches the animated elements below `root`; returns a function that stops.
export function watchEntranceAnimations(root) {
  if (!root || typeof IntersectionObserver !== 'function') return () => {};
  const selector = ANIMATION_CLASSES.map((name) => `.${name}`).join(',');
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (entry.intersectionRatio >= animationThreshold(entry.target) && entry.isIntersecting) {
        play(entry.target, observer);
      }
    }
  }, { threshold: THRESHOLDS });
  for (const element of root.querySelectorAll(selector)) {
    element.style.setProperty('opacity', '0', 'important');
    observer.observe(element);
  }
  return () => observer.disconnect();
}
