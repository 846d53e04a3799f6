// Dialogs and panels remember what had focus when they opened and give it
// back when they close, so keyboard users land where they started.
import { nextTick, onBeforeUnmount, watch } from 'vue';

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function useDialogFocus(isOpen, root, { initial = null } = {}) {
  let opener = null;

  function focusInside() {
    const element = root.value;
    if (!element) return;
    const target = (initial && element.querySelector(initial)) || element.querySelector(FOCUSABLE) || element;
    target.focus?.();
  }

  function restore() {
    const target = opener;
    opener = null;
    if (target && typeof target.focus === 'function' && target.isConnected !== false) target.focus();
  }

  watch(
    isOpen,
    (open, wasOpen) => {
      if (typeof document === 'undefined') return;
      if (open && !wasOpen) {
        opener = document.activeElement;
        nextTick(focusInside);
      } else if (!open && wasOpen) {
        nextTick(restore);
      }
    },
    { immediate: true },
  );

  onBeforeUnmount(() => {
    if (opener) restore();
  });

  // Keeps Tab inside the dialog while it is open.
  function trapTab(event) {
    const element = root.value;
    if (event.key !== 'Tab' || !element) return;
    const items = [...element.querySelectorAll(FOCUSABLE)].filter((item) => item.offsetParent !== null || item === document.activeElement);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  }

  return { trapTab, focusInside };
}
