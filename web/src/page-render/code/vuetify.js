// What document code reads from `$vuetify`: display breakpoints of the
// renderer's screen, the document direction, and a fixed light theme.
const SCREENS = ['xs', 'sm', 'md', 'lg', 'xl', 'xxl'];

export const THEME_COLORS = Object.freeze({
  primary: '#1976d2',
  secondary: '#424242',
  accent: '#82b1ff',
  error: '#ff5252',
  info: '#2196f3',
  success: '#4caf50',
  warning: '#fb8c00',
});

export function vuetifyState({ screen = {}, direction = 'auto' } = {}) {
  const name = SCREENS.includes(screen.name) ? screen.name : 'xs';
  const rank = SCREENS.indexOf(name);
  const display = {
    name,
    width: screen.width ?? 0,
    height: screen.height ?? 0,
    mobile: rank <= 2,
    mobileBreakpoint: 'lg',
    platform: {},
  };
  SCREENS.forEach((screenName, index) => {
    display[screenName] = index === rank;
    display[`${screenName}AndUp`] = rank >= index;
    display[`${screenName}AndDown`] = rank <= index;
  });
  const colors = { ...THEME_COLORS };
  const light = { dark: false, colors };
  return {
    display,
    rtl: direction === 'rtl',
    locale: { current: 'en', isRtl: direction === 'rtl', rtl: direction === 'rtl' },
    theme: { dark: false, current: light, global: { name: 'light', current: light }, themes: { light } },
  };
}
