import { ClientError, MAX_MESSAGE_LENGTH, toClientError } from './errors.js';
import { isPlainObject } from './checks.js';

const EXPORT_UNAVAILABLE = 'Exporting is available only in the desktop application.';
const EXPORT_FALLBACK = 'The file could not be written.';
const STORAGE_UNAVAILABLE = 'Storage usage is available in the native application.';
const STORAGE_FALLBACK = 'Storage usage could not be read.';

// The native export answers {code, message}; its message is shown as long as
// it fits the screen's limit, whatever its code.
function exportFailure(failure) {
  const message = isPlainObject(failure) ? failure.message : failure;
  const code = isPlainObject(failure) && typeof failure.code === 'string' ? failure.code : null;
  if (typeof message === 'string' && message.length >= 1 && message.length <= MAX_MESSAGE_LENGTH) {
    return new ClientError(message, { code });
  }
  return new ClientError(EXPORT_FALLBACK, { code });
}

export function createExportClient({ invoke }) {
  return {
    async exportTable({ fileName, sheetName, headers, rows, format }) {
      if (typeof invoke !== 'function') throw new ClientError(EXPORT_UNAVAILABLE);
      try {
        return await invoke('export_table', { request: { fileName, sheetName, headers, rows, format } });
      } catch (failure) {
        throw exportFailure(failure);
      }
    },
    async storageUsage() {
      if (typeof invoke !== 'function') throw new ClientError(STORAGE_UNAVAILABLE);
      try {
        return await invoke('get_storage_usage');
      } catch (failure) {
        throw toClientError(failure, STORAGE_FALLBACK);
      }
    },
  };
}
