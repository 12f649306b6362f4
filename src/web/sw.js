// sw.js — keeps the page's files so that a second visit plays with no
// network. Network first: a visit with the network always gets the files the
// server has now (so a new build is never mixed with an old one), and each
// answer refreshes the copy kept; without the network the kept copy answers.
'use strict';

const CACHE = 'orbit565';
// The page's files, kept on the first visit (the service worker is
// registered once the page is ready, after it has loaded them all).
const FILES = ['./', 'index.html', 'index.js', 'index.wasm', 'decode.js', 'decode.wasm',
               'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
