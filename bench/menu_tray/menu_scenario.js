// The menu benchmark's page: a flat menu of PROBE_CONFIG.entries entries and a menu whose
// submenus hold the level below twice, PROBE_CONFIG.sharedLevels levels deep. The flat menu is
// shown as a context menu, then both are attached to tray icons; each step is timed on the page's
// clock and reported as "bench".

const call = (cmd, payload) => probe.settle(probe.invoke(cmd, payload));
const channel = () => '__CHANNEL__:' + window.__WEFT_INTERNALS__.transformCallback(() => {}, false);
async function timed(cmd, payload) {
  const start = performance.now();
  const outcome = await call(cmd, payload);
  return { ok: outcome.ok, value: outcome.ok ? null : outcome.value, ms: performance.now() - start };
}

probe.run(['main'], async () => {
  const items = Array.from({ length: PROBE_CONFIG.entries }, (_, i) => ({ text: 'entry ' + i }));
  const flat = await call('plugin:menu|new', { kind: 'Menu', options: { items } });
  let shared = await call('plugin:menu|new', { kind: 'Submenu', options: { text: 'shared 0', items: [{ text: 'leaf' }] } });
  for (let level = 1; level <= PROBE_CONFIG.sharedLevels; level++)
    shared = await call('plugin:menu|new', {
      kind: 'Submenu',
      options: { text: 'shared ' + level, items: [[shared.value[0], 'Submenu'], [shared.value[0], 'Submenu']] },
    });
  const holder = await call('plugin:menu|new', { kind: 'Menu', options: { items: [[shared.value[0], 'Submenu']] } });
  const r = { built: flat.ok && shared.ok && holder.ok };
  r.popup = await timed('plugin:menu|popup', { rid: flat.value[0], kind: 'Menu', at: { Logical: { x: 10, y: 10 } } });
  await probe.report('popup', r.popup);
  await probe.waitFor('step:tray', 60000);
  r.trayFlat = await timed('plugin:tray|new', { options: { id: 'flat', menu: [flat.value[0], 'Menu'] }, handler: channel() });
  r.trayShared = await timed('plugin:tray|new', { options: { id: 'shared', menu: [holder.value[0], 'Menu'] }, handler: channel() });
  await probe.report('bench', r);
});
