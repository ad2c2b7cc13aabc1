  // The function through which the host delivers events to this page's listeners.
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: (eventData, ids) => {
      const table = window['__internal_unstable_listeners_object_id__'];
      const listeners = (table && table[eventData.event]) || [];
      for (const id of ids) {
        const listener = listeners[id];
        if (listener && listener.handler) {
          eventData.id = id;
          listener.handler(eventData);
        }
      }
    },
  });
