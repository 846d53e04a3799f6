// Unsaved edits are never dropped without a word: an editor with a draft
// installs a guard on its view's sub-sections, and asks the same question
// before any switch of its own (another page, another article, Back). The
// merchant saves, discards or stays; a save that fails stays.
import { onBeforeUnmount } from 'vue';

export function createDraftGuard(app, { subject, dirty, save, discard }) {
  return async function confirmLeave() {
    if (!dirty()) return true;
    const answer = await app.askToLeave(typeof subject === 'function' ? subject() : subject);
    if (answer === 'discard') {
      discard();
      return true;
    }
    if (answer === 'save') {
      try {
        return (await save()) === true;
      } catch {
        return false;
      }
    }
    return false;
  };
}

// The editor component's side: the guard lives as long as the editor, also
// while its view is kept alive behind another one.
export function useDraftGuard(app, viewId, options) {
  const confirmLeave = createDraftGuard(app, options);
  const uninstall = app.installSubSectionGuard(viewId, () => confirmLeave());
  onBeforeUnmount(uninstall);
  return confirmLeave;
}
