// The values of a form's fields, shared from XForm with the inputs inside it.
import { inject, provide, reactive } from 'vue';

const FORM_VALUES = Symbol('quorvane-form-values');

export function provideFormValues() {
  const values = reactive({});
  provide(FORM_VALUES, values);
  return values;
}

export function useFormValues() {
  return inject(FORM_VALUES, null);
}

export function submissionNote(success) {
  const source = success && typeof success === 'object' ? success : {};
  const title = typeof source.title === 'string' && source.title ? source.title : 'Success';
  const message = typeof source.message === 'string' && source.message ? source.message : 'Thank you for your submission.';
  return `Submissions reach Quorvane from the live storefront. On success, visitors see “${title}: ${message}”.`;
}
