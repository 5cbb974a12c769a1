// The playlist kept across reloads, in IndexedDB: one record holding the entries in order, each with
// its bytes (and its sample file's), so a reload, or a visit without a network, plays them again.
const DATABASE = 'pellidor';
const STORE = 'playlist';
const KEY = 'entries';

function database() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function run(mode, use) {
  return database().then(
    (db) =>
      new Promise((resolve, reject) => {
        const transaction = db.transaction(STORE, mode);
        const request = use(transaction.objectStore(STORE));
        transaction.oncomplete = () => {
          db.close();
          resolve(request.result);
        };
        transaction.onerror = transaction.onabort = () => {
          db.close();
          reject(transaction.error);
        };
      }),
  );
}

// [{ name, bytes, sampleFile, url }], or [] when nothing is kept (or storage is unavailable).
export function loadPlaylist() {
  return run('readonly', (store) => store.get(KEY)).then((entries) => entries || [], () => []);
}

export function savePlaylist(entries) {
  const kept = entries.map(({ name, bytes, sampleFile, url }) => ({ name, bytes, sampleFile, url }));
  return run('readwrite', (store) => store.put(kept, KEY)).catch(() => {});
}
