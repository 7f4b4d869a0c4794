// The key-value database `ovz` (IndexedDB, version 1, one object store "kv" with explicit text
// keys). It only ever holds catalogue snapshots, so it is strictly an accelerator: every operation
// resolves, and a database that is missing, broken or slow to open simply reads as empty.

const DB_NAME = 'ovz';
const DB_VERSION = 1;
const STORE = 'kv';
export const KV_OPEN_LIMIT_MS = 3000;

let opening: Promise<IDBDatabase | null> | null = null;

/** Opens the database once per page and remembers the outcome, success or not. */
function database(): Promise<IDBDatabase | null> {
  if (!opening) opening = openOnce();
  return opening;
}

function openOnce(): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    let factory: IDBFactory | undefined;
    try {
      factory = globalThis.indexedDB;
    } catch {
      factory = undefined;
    }
    if (!factory) {
      resolve(null);
      return;
    }
    let settled = false;
    const finish = (db: IDBDatabase | null) => {
      if (settled) {
        // The answer came after we gave up: the page already runs without the database, so a
        // late connection is closed rather than half used.
        try {
          db?.close();
        } catch {
          // ignore
        }
        return;
      }
      settled = true;
      clearTimeout(timer);
      resolve(db);
    };
    const timer = setTimeout(() => finish(null), KV_OPEN_LIMIT_MS);
    let req: IDBOpenDBRequest;
    try {
      req = factory.open(DB_NAME, DB_VERSION);
    } catch {
      finish(null);
      return;
    }
    req.onupgradeneeded = () => {
      try {
        const db = req.result;
        if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
      } catch {
        // the open then fails or succeeds on its own; either outcome is handled below
      }
    };
    req.onsuccess = () => {
      let db: IDBDatabase | null = null;
      try {
        db = req.result;
        // Another copy of the page asking for a newer version must not be blocked by us.
        db.onversionchange = () => db?.close();
      } catch {
        db = null;
      }
      finish(db);
    };
    req.onerror = () => finish(null);
  });
}

/** Runs one request in its own transaction; any failure gives `empty`. */
async function run<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore, done: (value: T) => void) => void, empty: T): Promise<T> {
  const db = await database();
  if (!db) return empty;
  return new Promise<T>((resolve) => {
    let settled = false;
    const done = (value: T) => {
      if (!settled) {
        settled = true;
        resolve(value);
      }
    };
    try {
      const tx = db.transaction(STORE, mode);
      tx.onabort = () => done(empty);
      tx.onerror = () => done(empty);
      body(tx.objectStore(STORE), done);
    } catch {
      done(empty);
    }
  });
}

/** The stored value, or undefined. */
export function kvGet(key: string): Promise<unknown> {
  return run<unknown>(
    'readonly',
    (store, done) => {
      const req = store.get(key);
      req.onsuccess = () => done(req.result);
    },
    undefined,
  );
}

/** Stores the value; true once the transaction has committed. */
export function kvPut(key: string, value: unknown): Promise<boolean> {
  return run<boolean>(
    'readwrite',
    (store, done) => {
      store.put(value, key);
      store.transaction.oncomplete = () => done(true);
    },
    false,
  );
}

export async function kvDelete(key: string): Promise<void> {
  await run<boolean>(
    'readwrite',
    (store, done) => {
      store.delete(key);
      store.transaction.oncomplete = () => done(true);
    },
    false,
  );
}

// Text keys sharing a prefix form one contiguous run in key order, so a cursor from the prefix
// onwards can stop at the first key that no longer matches.
function prefixRange(prefix: string): IDBKeyRange {
  return IDBKeyRange.lowerBound(prefix);
}

export function kvKeysWithPrefix(prefix: string): Promise<string[]> {
  return run<string[]>(
    'readonly',
    (store, done) => {
      const keys: string[] = [];
      const req = store.openKeyCursor(prefixRange(prefix));
      req.onsuccess = () => {
        const cursor = req.result;
        if (cursor && typeof cursor.key === 'string' && cursor.key.startsWith(prefix)) {
          keys.push(cursor.key);
          cursor.continue();
        } else {
          done(keys);
        }
      };
    },
    [],
  );
}

export async function kvDeleteWithPrefix(prefix: string): Promise<void> {
  await run<boolean>(
    'readwrite',
    (store, done) => {
      const req = store.openCursor(prefixRange(prefix));
      req.onsuccess = () => {
        const cursor = req.result;
        if (cursor && typeof cursor.key === 'string' && cursor.key.startsWith(prefix)) {
          cursor.delete();
          cursor.continue();
        }
      };
      store.transaction.oncomplete = () => done(true);
    },
    false,
  );
}
