// The "http" namespace of the script interface.
import { defineServiceNamespace } from '../src/service_namespace.js';
import * as api from '../src/services/http.js';

defineServiceNamespace('http', api);
