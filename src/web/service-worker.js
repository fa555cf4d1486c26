// The page's service worker, for a page served from a web site: it keeps
// the page's files, so that the page opens with no network, as it does from
// the file system. The build writes the site's files and a digest of them
// into this script: a page whose files change is a new worker, which keeps
// the new files and lets the old ones go.
'use strict';

const kSiteFiles = '@SITE_FILES@'.split(' ');
const kCachePrefix = 'vxpack-web-';
const kCache = `${kCachePrefix}@SITE_DIGEST@`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache)
                      .then((cache) => cache.addAll(kSiteFiles.map((file) => new Request(
                                                        file, {cache: 'reload'}))))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
                      .then((names) => Promise.all(
                                names.filter((name) => name.startsWith(kCachePrefix) &&
                                                 name !== kCache)
                                    .map((name) => caches.delete(name))))
                      .then(() => self.clients.claim()));
});

// The page's own files from those kept, the page itself for any address of
// its folder ("/vxpack/" as "/vxpack/index.html"); anything else, from the
// network as without a worker.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  event.respondWith(caches.open(kCache).then(async (cache) => {
    const kept = await cache.match(request, {ignoreSearch: true});
    if (kept) return kept;
    if (request.mode === 'navigate') {
      const page = await cache.match('index.html');
      if (page) return page;
    }
    return fetch(request);
  }));
});
