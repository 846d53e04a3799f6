// What the page renderer draws besides the page itself: the shop, its
// products, categories and published articles as small entries, and the
// pages the document embeds, each read from the local mirror. Embedded
// reads are tagged with the scope and ids they were made for, so a late
// answer for another shop or page is dropped.
import { computed, ref, watch } from 'vue';
import { useCategories } from '../../products/useCatalogReads.js';
import { useBlogArticles } from '../blog/useBlogReads.js';
import { articleEntries, categoryEntries, pageDocumentForRenderer, productEntries, shopEntry } from './model/entries.js';
import { walkElements } from './model/tree.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
// Embedding is only followed one level deep and for a bounded number of
// pages, so a page that names many (or itself) cannot flood the reads.
const MAX_EMBEDDED = 16;

// The page ids a document embeds: those the stored page lists and those of
// embed elements in the draft (so a newly added embed shows at once).
export function embeddedIds(pageId, listed, content) {
  const ids = new Set((Array.isArray(listed) ? listed : []).map(String));
  for (const section of Array.isArray(content?.sections) ? content.sections : []) {
    for (const element of walkElements(section?.object)) {
      const id = element.component === 'XEmbedPage' ? element.data?.page_id : null;
      if (id != null && String(id).trim() !== '') ids.add(String(id).trim());
    }
  }
  ids.delete(String(pageId));
  return [...ids].filter((id) => /^[0-9]{1,18}$/.test(id)).sort().slice(0, MAX_EMBEDDED);
}

export function useRendererData(app, { pageId, listedEmbeds, content }) {
  const categoriesRead = useCategories(app);
  const articlesRead = useBlogArticles(app);

  const shop = computed(() => shopEntry(app.activeShop, app.config));
  const products = computed(() => productEntries(app.workspace.products, app.activeShop, app.config));
  const categories = computed(() => categoryEntries(categoriesRead.rows.value, app.activeShop, app.config));
  const articles = computed(() => articleEntries(articlesRead.data.value?.items ?? [], app.activeShop, app.config));

  const embedded = ref({});
  const ids = computed(() => embeddedIds(pageId(), listedEmbeds(), content()));
  let ticket = 0;
  async function readEmbedded() {
    const mine = ++ticket;
    const wanted = ids.value;
    if (app.source !== 'native' || !app.shopId || wanted.length === 0) {
      embedded.value = {};
      return;
    }
    const scope = scopeOf(app);
    const found = {};
    await Promise.all(
      wanted.map(async (id) => {
        try {
          const answer = await app.clients.localData.pageDocument(scope, id);
          if (answer.state === 'ready' && answer.document) found[id] = pageDocumentForRenderer(answer.document);
        } catch {
          // An embedded page that cannot be read is drawn as missing.
        }
      }),
    );
    if (mine === ticket) embedded.value = found;
  }
  watch(() => [app.source, app.accountId, app.shopId, ids.value.join(','), app.sync?.lastCompletedAt], readEmbedded, { immediate: true });

  return { shop, products, categories, articles, embedded };
}
