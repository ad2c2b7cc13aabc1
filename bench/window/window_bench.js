// Runs in the splash window of the bridge probe for bench/window/measure_window.py: rounds of
// "greet", "plugin:window|is_visible" and "plugin:window|set_position" batches on one page, the
// order alternating from round to round, then timed window creations.

const ROUNDS = PROBE_CONFIG.rounds || 10;
const CALLS = PROBE_CONFIG.calls || 200;
const CREATIONS = PROBE_CONFIG.creations || 10;

const contenders = {
  greet: () => probe.invoke('greet', { name: 'bench' }),
  is_visible: () => probe.invoke('plugin:window|is_visible', {}),
  set_position: (i) => probe.invoke('plugin:window|set_position', { value: { Physical: { x: 40 + (i % 2), y: 40 } } }),
};

// Milliseconds per call over one batch of sequential calls.
async function batch(run) {
  const start = performance.now();
  for (let i = 0; i < CALLS; i++) await run(i);
  return (performance.now() - start) / CALLS;
}

probe.run(['main'], async () => {
  for (const run of Object.values(contenders)) await batch(run);  // warm-up, not counted
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    const names = r % 2 === 0 ? ['greet', 'is_visible', 'set_position'] : ['set_position', 'is_visible', 'greet'];
    const round = {};
    for (const name of names) round[name] = await batch(contenders[name]);
    rounds.push(round);
  }
  await probe.report('rounds', rounds);

  for (let i = 0; i < CREATIONS; i++) {
    const label = 'bench' + i;
    const sent = Date.now();
    const answer = await probe.settle(probe.invoke('plugin:webview|create_webview_window', {
      options: { label, title: 'Bench ' + i, url: 'about:blank', width: 300, height: 200 },
    }));
    await probe.report('created', { label, sent, resolved: Date.now(), answer });
    await probe.waitFor('mapped-' + i, 30000);
    await probe.invoke('plugin:window|destroy', { label });
    await probe.sleep(200);
  }
  await probe.report('done');
});
