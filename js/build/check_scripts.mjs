// Checks the bundled page service scripts before the context embeds them:
//   node check_scripts.mjs <core.js> [<service>.js ...]
// Each script must parse and run in a bare page-like context; the first must build the
// script-interface global with the twelve core namespaces; every other one must add its own
// namespace (named after its file) as a read-only, hidden, fixed property, and do nothing at all
// when the global is missing. Any failure ends with status 1 and stops the build.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import vm from 'node:vm';

const GLOBAL = '__WEFT__';
const CORE_NAMESPACES = ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window'];

const files = process.argv.slice(2);
const failures = [];

// A window with what the shell's earlier scripts define, enough for the scripts to load.
function pageContext() {
  const context = vm.createContext({ console, setTimeout, clearTimeout, TextEncoder, TextDecoder, URL });
  vm.runInContext(
    `var window = globalThis;
     Object.defineProperty(window, '__WEFT_INTERNALS__', { value: {
       plugins: { path: { sep: '/', delimiter: ':' } },
       metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
       invoke: () => new Promise(() => {}),
       transformCallback: () => 1,
       convertFileSrc: (path, protocol = 'asset') => protocol + '://localhost/' + encodeURIComponent(path),
     } });
     Object.defineProperty(window, '__WEFT_OS_FACTS__', { value: {
       eol: '\\n', os_type: 'linux', platform: 'linux', family: 'unix', version: '1', arch: 'x86_64', exe_extension: '' } });`,
    context,
  );
  return context;
}

function run(context, file) {
  const text = readFileSync(file, 'utf8');
  if (!text.endsWith('\n')) failures.push(`${basename(file)}: does not end with a line feed`);
  try {
    vm.runInContext(text, context, { filename: file });
  } catch (error) {
    failures.push(`${basename(file)}: ${error && error.stack ? error.stack.split('\n').slice(0, 3).join(' | ') : error}`);
  }
}

if (files.length === 0) failures.push('no scripts given');
const [coreFile, ...serviceFiles] = files;

// All scripts in order.
const page = pageContext();
for (const file of files) run(page, file);
const api = vm.runInContext(`window.${GLOBAL}`, page);
if (!api) {
  failures.push(`${basename(coreFile)}: does not define window.${GLOBAL}`);
} else {
  for (const name of CORE_NAMESPACES) {
    const namespace = api[name];
    if (namespace === null || typeof namespace !== 'object') failures.push(`${basename(coreFile)}: namespace "${name}" is missing`);
  }
  for (const file of serviceFiles) {
    const name = basename(file, '.js');
    const descriptor = Object.getOwnPropertyDescriptor(api, name);
    if (!descriptor || descriptor.value === null || typeof descriptor.value !== 'object') {
      failures.push(`${basename(file)}: namespace "${name}" is missing`);
      continue;
    }
    if (descriptor.writable || descriptor.enumerable || descriptor.configurable || descriptor.get || descriptor.set)
      failures.push(`${basename(file)}: namespace "${name}" must be read-only, hidden and fixed`);
    if (Object.keys(descriptor.value).length === 0) failures.push(`${basename(file)}: namespace "${name}" is empty`);
  }
}

// The service scripts alone: no global, and nothing else either.
const bare = pageContext();
const before = vm.runInContext('Object.getOwnPropertyNames(window).join(",")', bare);
for (const file of serviceFiles) run(bare, file);
if (vm.runInContext(`'${GLOBAL}' in window`, bare)) failures.push(`the service scripts define ${GLOBAL} without the first script`);
if (vm.runInContext('Object.getOwnPropertyNames(window).join(",")', bare) !== before)
  failures.push('the service scripts change the window without the first script');

if (failures.length) {
  for (const failure of failures) console.error('page service scripts: ' + failure);
  process.exit(1);
}
