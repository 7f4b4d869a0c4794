// The loader worker: runs the jobs of `jobs.ts` for the page. The page's main thread then only
// takes the pieces in, one short task each, instead of decoding and parsing tens of megabytes in
// one go.

import { runJob } from './jobs';
import type { LoaderReply, LoaderRequest } from './messages';

interface WorkerScope {
  postMessage(message: LoaderReply): void;
  addEventListener(type: 'message', listener: (e: MessageEvent<LoaderRequest>) => void): void;
}

const scope = globalThis as unknown as WorkerScope;
const send = (reply: LoaderReply) => scope.postMessage(reply);

send({ id: 0, type: 'ready' });
scope.addEventListener('message', (e) => void runJob(e.data, send));
