// Apart from the workspace's rules (boot.js) so the store can start with
// them before those have been loaded.

// The records of a workspace before anything is loaded (and after a switch).
export function emptyWorkspaceRecords() {
  return {
    error: null,
    products: [],
    productsTotal: 0,
    productsError: null,
    orders: [],
    ordersTotal: 0,
    ordersError: null,
    // The order list is refused for this account, or not held by this build.
    ordersForbidden: false,
    ordersMissing: false,
    // A read of the order list has answered for this shop.
    ordersLoaded: false,
    // While the order list is read: { loaded, total } so far.
    ordersProgress: null,
    customers: [],
    staff: [],
    // Assistant requests waiting for approval (demo only for now).
    approvals: [],
  };
}
