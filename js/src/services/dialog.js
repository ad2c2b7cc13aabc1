// Native message, question, confirmation and file dialogs.
import { invoke } from '../core.js';

// A text given instead of options is the title.
function dialogOptions(options) {
  return typeof options === 'string' ? { title: options } : options || {};
}

// The message, ask and confirm commands take the text, the title, the kind and their own two
// button labels; `okLabel` and `cancelLabel` are the short names of whichever two they are.
function buttonDialog(command, message, options, okKey, cancelKey) {
  const given = dialogOptions(options);
  const args = { message: String(message), title: given.title, kind: given.kind };
  args[okKey] = given[okKey] ?? given.okLabel;
  if (cancelKey) args[cancelKey] = given[cancelKey] ?? given.cancelLabel;
  return invoke(command, args);
}

export async function message(message, options) {
  return buttonDialog('plugin:dialog|message', message, options, 'okButtonLabel');
}

export async function ask(message, options) {
  return buttonDialog('plugin:dialog|ask', message, options, 'yesButtonLabel', 'noButtonLabel');
}

export async function confirm(message, options) {
  return buttonDialog('plugin:dialog|confirm', message, options, 'okButtonLabel', 'cancelButtonLabel');
}

export async function open(options = {}) {
  return invoke('plugin:dialog|open', { options });
}

export async function save(options = {}) {
  return invoke('plugin:dialog|save', { options });
}
