// The "os" namespace of the script interface.
import { defineServiceNamespace } from '../src/service_namespace.js';
import * as api from '../src/services/os.js';

defineServiceNamespace('os', api);
