// The course window's size, chosen once at start from the width of the screen that shows the
// splash page (screen.availWidth, CSS pixels). Both tests are strict, and the second one is made
// on its own: 1600 keeps 1030 x 720, 2400 keeps 1200 x 800.
export function courseWindowSize(availableWidth) {
  let size = { width: 1030, height: 720 };
  if (availableWidth > 1600) size = { width: 1200, height: 800 };
  if (availableWidth > 2400) size = { width: 1600, height: 1000 };
  return size;
}
