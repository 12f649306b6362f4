// sw.js — keeps the page's files so that a second visit plays with no
// network. Network first: a visit with the network always gets the files the
// server has now (so a new build is never mixed with an old one), and each
// answer refreshes the copy kept; without the network, or when the server
// answers with an error for a file kept, the kept copy answers.
'use strict';

// One cache per release: a new release's worker fills its own on install,
// and once it takes over it deletes the older caches and every file its
// list no longer names (a release's hashed names change with their content).
const CACHE = 'orbit565-@PROJECT_VERSION@';
// The page's files, kept on the first visit (the service worker is
// registered once the page is ready, after it has loaded them all).
const FILES = ['./', 'index.html', 'index.js', 'index.wasm', 'decode.js', 'decode.wasm',
               'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png', 'icon-maskable-512.png'];

function address(url) {
  const plain = new URL(url, self.registration.scope);
  plain.search = '';
  plain.hash = '';
  return plain.href;
}
const KEPT = new Set(FILES.map(address));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== CACHE && name.startsWith('orbit565')) await caches.delete(name);
    }
    const cache = await caches.open(CACHE);
    for (const request of await cache.keys()) {
      if (!KEPT.has(address(request.url))) await cache.delete(request);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    let response = null;
    let failure = null;
    try {
      response = await fetch(request);
    } catch (error) {
      failure = error;
    }
    if (response && response.ok) {
      // Keeping the copy may be refused (no room, a partial answer, Vary: *):
      // the page gets the network's answer all the same.
      if (KEPT.has(address(request.url))) {
        const copy = response.clone();
        event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)).catch(() => {}));
      }
      return response;
    }
    // No answer, or an error (a 404 while a file is swapped on the server):
    // the copy kept, where there is one.
    try {
      const kept = await (await caches.open(CACHE)).match(request, { ignoreSearch: true });
      if (kept) return kept;
    } catch (error) {
      // no cache to read: the network's answer stands
    }
    if (response) return response;
    throw failure;
  })());
});
