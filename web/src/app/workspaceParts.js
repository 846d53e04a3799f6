// What only a workspace needs: the native clients, the activity log and the
// workspace's rules with the demo data. The store loads this chunk once the
// page's first command is on its way, so the sign-in screen never waits for
// it; a session restore or the demo waits for it before it boots.

import { createLocalDataClient } from '../clients/local-data.js';
import { createSyncClient } from '../clients/sync.js';
import { createApiClient, createActivityLog } from '../clients/api-operations.js';
import { createMediaClient } from '../clients/media.js';
import { createFeedbackClient } from '../clients/feedback.js';
import { createExportClient } from '../clients/export.js';
import { createWorkspace } from './boot.js';

// `clientInvoke` is null in preview, so each client answers with its own
// desktop-only text instead of a bridge error.
export function createWorkspaceParts({ app, invoke, clientInvoke, listen, bridge, preferences, win, schedule, media, onConnection, onActivity, wrap }) {
  const activity = createActivityLog({ onConnection, onChange: onActivity });
  const clients = {
    localData: createLocalDataClient(clientInvoke),
    sync: createSyncClient(clientInvoke),
    api: createApiClient({ invoke: clientInvoke, activity }),
    media: createMediaClient({ invoke: clientInvoke, fileAddress: bridge.fileAddress, ...media }),
    feedback: createFeedbackClient({ invoke: clientInvoke, activity }),
    export: createExportClient({ invoke: clientInvoke }),
  };
  const workspace = createWorkspace({
    app,
    invoke,
    listen,
    localData: clients.localData,
    preferences,
    win,
    schedule,
    wrap,
  });
  return { activity, clients, workspace };
}
