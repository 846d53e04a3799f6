// Readable texts for template compile errors. The shipped compiler leaves
// only a reference number in its errors; the document's author needs the
// sentence and where in the template it went wrong.
import { DOMErrorMessages, errorMessages } from '@vue/compiler-dom';

export function errorText(error) {
  if (error == null) return 'Unknown error';
  const message = typeof error.message === 'string' && error.message ? error.message : String(error);
  if (typeof error.code !== 'number' || !/^https?:\/\//.test(message)) return message;
  const sentence = errorMessages[error.code] ?? DOMErrorMessages[error.code] ?? message;
  const start = error.loc?.start;
  return start ? `${sentence} (line ${start.line}, column ${start.column})` : sentence;
}
