// The controller's two rules that need no host: the course window's size and the label test of
// the course-window events.

// The course window's size, chosen once at start from the width of the screen that shows the
// splash page (screen.availWidth, CSS pixels). Both tests are strict, and the second one is made
// on its own: 1600 keeps 1030 x 720, 2400 keeps 1200 x 800.
export function courseWindowSize(availableWidth) {
  let size = { width: 1030, height: 720 };
  if (availableWidth > 1600) size = { width: 1200, height: 800 };
  if (availableWidth > 2400) size = { width: 1600, height: 1000 };
  return size;
}

// The window a course event concerns: its payload's `label`, the empty text when the payload has
// none or is not a record.
export function labelOf(payload) {
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return '';
  return payload.label ?? '';
}
