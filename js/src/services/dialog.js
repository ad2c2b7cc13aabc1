// Native message, question, confirmation and file dialogs.
import { invoke } from '../core.js';

// A text given instead of options is the title.
function dialogOptions(options) {
  return typeof options === 'string' ? { title: options } : options || {};
}

export async function message(message, options) {
  const { title, kind, okLabel, okButtonLabel } = dialogOptions(options);
  return invoke('plugin:dialog|message', {
    message: String(message),
    title,
    kind,
    okButtonLabel: okButtonLabel ?? okLabel,
  });
}

export async function ask(message, options) {
  const { title, kind, okLabel, cancelLabel, yesButtonLabel, noButtonLabel } = dialogOptions(options);
  return invoke('plugin:dialog|ask', {
    message: String(message),
    title,
    kind,
    yesButtonLabel: yesButtonLabel ?? okLabel,
    noButtonLabel: noButtonLabel ?? cancelLabel,
  });
}

export async function confirm(message, options) {
  const { title, kind, okLabel, cancelLabel, okButtonLabel, cancelButtonLabel } = dialogOptions(options);
  return invoke('plugin:dialog|confirm', {
    message: String(message),
    title,
    kind,
    okButtonLabel: okButtonLabel ?? okLabel,
    cancelButtonLabel: cancelButtonLabel ?? cancelLabel,
  });
}

export async function open(options = {}) {
  return invoke('plugin:dialog|open', { options });
}

export async function save(options = {}) {
  return invoke('plugin:dialog|save', { options });
}
