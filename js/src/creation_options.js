// The options record that the window-creation commands read (not a namespace of its own): the
// page's options with the label, and a parent given as a window object named by its label.
export function creationOptions(label, options) {
  const { parent, ...rest } = options || {};
  const windowOptions = { ...rest, label };
  if (parent !== undefined) windowOptions.parent = typeof parent === 'string' ? parent : parent && parent.label;
  return windowOptions;
}
