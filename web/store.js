// The playlist kept across reloads, in IndexedDB: one record holding the entries in order, each with
// its bytes (and its sample file's), so a reload, or a visit without a network, plays them again.
const DATABASE = 'pellidor';
const STORE = 'playlist';
const KEY = 'entries';

let opened = null; // one connection for the page

function database() {
  opened ||= new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  return opened;
}

function run(mode, use) {
  return database().then(
    (db) =>
      new Promise((resolve, reject) => {
        const transaction = db.transaction(STORE, mode);
        const request = use(transaction.objectStore(STORE));
        transaction.oncomplete = () => resolve(request.result);
        transaction.onerror = transaction.onabort = () => reject(transaction.error);
      }),
  );
}

// [{ name, bytes, sampleFile, url }], or [] when nothing is kept (or storage is unavailable).
export function loadPlaylist() {
  return run('readonly', (store) => store.get(KEY)).then((entries) => entries || [], () => []);
}

// Saves one after another, so the last change is the one kept.
let saving = Promise.resolve();

export function savePlaylist(entries) {
  const kept = entries.map(({ name, bytes, sampleFile, url }) => ({ name, bytes, sampleFile, url }));
  saving = saving.then(() => run('readwrite', (store) => store.put(kept, KEY))).catch(() => {});
  return saving;
}
