// The "autostart" namespace of the script interface.
import { defineServiceNamespace } from '../src/service_namespace.js';
import * as api from '../src/services/autostart.js';

defineServiceNamespace('autostart', api);
