// Whether buyer and customer identities count as masked on this device.
// They are shown only when the device's preferences say full customer
// details are kept; preferences not read yet or unreadable say nothing, so
// the identities count as masked rather than assuming the full mirror.
export function identitiesMasked(preferences) {
  return preferences?.sensitiveMirrorEnabled !== true;
}
