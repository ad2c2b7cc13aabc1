// Requests made by the host's HTTP client, with the answer as a web Response.
import { invoke } from '../core.js';

const ERROR_REQUEST_CANCELLED = 'Request cancelled';

export async function fetch(input, init) {
  const signal = init && init.signal;
  if (signal && signal.aborted) throw new Error(ERROR_REQUEST_CANCELLED);

  const { maxRedirections, connectTimeout, proxy, danger, ...requestInit } = init || {};
  const request = new Request(input, requestInit);
  const body = await request.arrayBuffer();
  const data = body.byteLength !== 0 ? Array.from(new Uint8Array(body)) : null;
  const headers = [];
  for (const [name, value] of request.headers) headers.push([name, value]);

  const rid = await invoke('plugin:http|fetch', {
    clientConfig: {
      method: request.method,
      url: request.url,
      headers,
      data,
      maxRedirections,
      connectTimeout,
      proxy,
      danger,
    },
  });
  const cancel = () => invoke('plugin:http|fetch_cancel', { rid });
  if (signal && signal.aborted) {
    cancel().catch(() => {});
    throw new Error(ERROR_REQUEST_CANCELLED);
  }
  if (signal) signal.addEventListener('abort', () => cancel().catch(() => {}));

  const { status, statusText, url, headers: responseHeaders, rid: responseRid } = await invoke('plugin:http|fetch_send', { rid });
  const responseBody = [101, 103, 204, 205, 304].includes(status)
    ? null
    : await invoke('plugin:http|fetch_read_body', { rid: responseRid });
  const response = new Response(responseBody instanceof ArrayBuffer ? responseBody : responseBody && new Uint8Array(responseBody), {
    status,
    statusText,
    headers: responseHeaders,
  });
  Object.defineProperty(response, 'url', { value: url });
  return response;
}
