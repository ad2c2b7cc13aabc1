// The controller's size rule and label test, in node (node --test).
import assert from 'node:assert/strict';
import test from 'node:test';

import { courseWindowSize, labelOf } from '../../../page/controller/rules.js';

test('the course window size follows the available width, both tests strict', () => {
  const cases = [
    [0, 1030, 720], [1366, 1030, 720], [1600, 1030, 720], [1601, 1200, 800],
    [1920, 1200, 800], [2400, 1200, 800], [2401, 1600, 1000], [3840, 1600, 1000],
  ];
  for (const [width, w, h] of cases) assert.deepEqual(courseWindowSize(width), { width: w, height: h }, `width ${width}`);
});

test('the label of a course event: the payload record\'s label, else the empty text', () => {
  const cases = [
    [{ label: 'remoteWebview' }, 'remoteWebview'], [{ label: 'main' }, 'main'], [{}, ''], [{ label: null }, ''],
    ['remoteWebview', ''], [null, ''], [undefined, ''], [7, ''], [['remoteWebview'], ''],
  ];
  for (const [payload, label] of cases) assert.equal(labelOf(payload), label, JSON.stringify(payload));
});
