// The test variant's console recorder (tests/fixtures/course/console_recorder.js), in node with a
// fetch and timers of the test's own (node --test): it sends nothing to the course site while the
// program starts, then every entry in order, those waiting together in one post.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../../fixtures/course/console_recorder.js', import.meta.url), 'utf8');

// A page with the recorder loaded: `posts` are the bodies fetched so far, `answer` decides each
// fetch's outcome, `advance(ms)` runs the timers due within that time.
function page(answer) {
  const timers = [];
  let now = 0;
  const posts = [];
  const logged = [];
  const context = vm.createContext({
    COURSE_SITE_ORIGIN: 'https://course.localhost:18443',
    console: Object.fromEntries(['log', 'info', 'warn', 'error', 'debug'].map((level) => [level, (...v) => logged.push(v)])),
    window: { addEventListener() {} },
    performance: { now: () => now },
    setTimeout: (fn, ms) => timers.push({ at: now + ms, fn }),
    fetch: async (url, init) => {
      posts.push({ url, body: JSON.parse(init.body) });
      return answer(posts.length) ? { ok: true, status: 204 } : Promise.reject(new TypeError('Load failed'));
    },
  });
  vm.runInContext(source, context);
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return {
    posts,
    log: (...values) => vm.runInContext('console.log', context)(...values),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await settle();
        timers.sort((a, b) => a.at - b.at);
        if (!timers.length || timers[0].at > end) break;
        const timer = timers.shift();
        now = timer.at;
        timer.fn();
      }
      now = end;
      await settle();
    },
  };
}

test('nothing goes to the course site until the controller has heard from the course page', async () => {
  const p = page(() => true);
  p.log('linux x86_64 12', 1200, 800);
  p.log('remoteWindow running');
  p.log('remoteWebview running');
  await p.advance(3000);
  assert.deepEqual(p.posts, []);
  p.log('remoteWebview loaed', { event: 'loaed' });
  await p.advance(0);
  assert.deepEqual(p.posts.map((post) => post.body.map((entry) => entry.seq)), [[0, 1, 2, 3]], 'one post, in order');
  assert.equal(p.posts[0].url, 'https://course.localhost:18443/site/console');
  assert.deepEqual(p.posts[0].body[3].args, ['remoteWebview loaed', { event: 'loaed' }]);
  p.log('later');
  await p.advance(0);
  assert.deepEqual(p.posts.map((post) => post.body.map((entry) => entry.seq)), [[0, 1, 2, 3], [4]]);
});

test('without word from the course page the entries go after the longest wait, and a failed post is tried again', async () => {
  const p = page((attempt) => attempt > 2);
  p.log('remoteWindow running');
  await p.advance(4900);
  assert.equal(p.posts.length, 0);
  await p.advance(100);
  assert.equal(p.posts.length, 1, 'the first try');
  await p.advance(250);
  assert.equal(p.posts.length, 2, 'tried again');
  await p.advance(250);
  assert.equal(p.posts.length, 3);
  p.log('later');
  await p.advance(0);
  assert.deepEqual(p.posts.map((post) => post.body.map((entry) => entry.seq)), [[0], [0], [0], [1]]);
});
