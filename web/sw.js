// Offline use: the page's files are kept in a cache when it installs, and every request of the page's
// own goes to the network first, then the cache, so the page is current online and works offline.
const CACHE = 'pellidor-page';
const FILES = ['./', 'index.html', 'style.css', 'app.js', 'scope.js', 'store.js', 'media.js', 'zip.js', 'wav.js',
  'pellidor.js', 'player.js', 'worklet.js', 'export-worker.js', 'pellidor.wasm', 'icon.svg', 'manifest.webmanifest'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return;
  const page = new URL('./', location.href);
  if (!url.pathname.startsWith(page.pathname)) return;
  event.respondWith(
    fetch(request).then(
      (response) => {
        if (response.ok && url.search === '') {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(request, copy));
        }
        return response;
      },
      () => caches.match(request, { ignoreSearch: true }).then((hit) => hit || Response.error()),
    ),
  );
});
