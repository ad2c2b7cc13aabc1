// Events between pages and the host.
import { invoke, transformCallback } from './core.js';

// The shell's own events.
export const WeftEvent = Object.freeze({
  WINDOW_RESIZED: 'weft://resize',
  WINDOW_MOVED: 'weft://move',
  WINDOW_CLOSE_REQUESTED: 'weft://close-requested',
  WINDOW_DESTROYED: 'weft://destroyed',
  WINDOW_FOCUS: 'weft://focus',
  WINDOW_BLUR: 'weft://blur',
  WINDOW_SCALE_FACTOR_CHANGED: 'weft://scale-change',
  WINDOW_THEME_CHANGED: 'weft://theme-changed',
  WINDOW_CREATED: 'weft://window-created',
  WEBVIEW_CREATED: 'weft://webview-created',
  DRAG_ENTER: 'weft://drag-enter',
  DRAG_OVER: 'weft://drag-over',
  DRAG_DROP: 'weft://drag-drop',
  DRAG_LEAVE: 'weft://drag-leave',
});

// A target given as a label means whatever carries that label.
export function eventTarget(target) {
  if (target === undefined || target === null) return { kind: 'Any' };
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  return target;
}

// Ends a subscription: the page's entry first, so that nothing more reaches the handler, then
// the host's.
export async function unlisten(event, eventId) {
  const table = window['__internal_unstable_listeners_object_id__'];
  if (table && table[event]) Reflect.deleteProperty(table[event], eventId);
  return invoke('plugin:event|unlisten', { event, eventId });
}

export async function listen(event, handler, options) {
  const target = eventTarget(options && options.target);
  const eventId = await invoke('plugin:event|listen', { event, target, handler: transformCallback(handler) });
  return () => unlisten(event, eventId);
}

export async function once(event, handler, options) {
  return listen(
    event,
    (eventData) => {
      unlisten(event, eventData.id).catch(() => {});
      return handler(eventData);
    },
    options,
  );
}

export async function emit(event, payload) {
  await invoke('plugin:event|emit', { event, payload });
}

export async function emitTo(target, event, payload) {
  await invoke('plugin:event|emit_to', { target: eventTarget(target), event, payload });
}
