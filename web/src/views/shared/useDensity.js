// The row density of one kind of list ('order' or 'product'), read from the
// device's preferences and written back when the merchant picks another.
import { computed, ref } from 'vue';

export function useDensity(app, kind) {
  const density = ref(app.preferences.density(kind));
  const value = computed({
    get: () => density.value,
    set(next) {
      app.preferences.setDensity(kind, next);
      density.value = app.preferences.density(kind);
    },
  });
  // The class that sets the rows' height for everything below it.
  const densityClass = computed(() => `qv-density-${density.value}`);
  return { density: value, densityClass };
}
