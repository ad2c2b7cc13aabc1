// The "dialog" namespace of the script interface.
import { defineServiceNamespace } from '../src/service_namespace.js';
import * as api from '../src/services/dialog.js';

defineServiceNamespace('dialog', api);
