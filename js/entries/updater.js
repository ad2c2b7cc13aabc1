// The "updater" namespace of the script interface.
import { defineServiceNamespace } from '../src/service_namespace.js';
import * as api from '../src/services/updater.js';

defineServiceNamespace('updater', api);
