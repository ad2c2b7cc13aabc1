// One whole-file read of PROBE_CONFIG.file from a local page; reports the length that arrived
// (or the rejection) and the time it took on the page's clock.
probe.run(['main'], async () => {
  const started = performance.now();
  let outcome;
  try {
    const bytes = await probe.invoke('plugin:fs|read_file', { path: PROBE_CONFIG.file });
    outcome = { ok: true, length: bytes.byteLength };
  } catch (error) {
    outcome = { ok: false, value: String(error) };
  }
  outcome.ms = performance.now() - started;
  await probe.report('read', outcome);
});
