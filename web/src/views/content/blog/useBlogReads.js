// The blog pane's reads: the article list and the blog categories of the
// active shop, one article's stored document and its tags. In the demo
// workspace they come from the sample blog. Each read is tagged with its
// scope and arguments, so a late answer for another shop or article is
// dropped (see useRead).
import { useRead } from '../../products/useWorkbench.js';
import {
  demoBlogArticles,
  demoBlogCategories,
  demoBlogDocument,
  demoBlogTags,
} from './demoBlog.js';

export function useBlogArticles(app) {
  return useRead(app, {
    args: () => ({}),
    native: (scope) => app.clients.localData.content(scope, { kind: 'blogs' }),
    demo: (shopId) => demoBlogArticles(shopId),
  });
}

export function useBlogCategories(app) {
  return useRead(app, {
    args: () => ({}),
    native: (scope) => app.clients.localData.content(scope, { kind: 'blog-categories' }),
    demo: (shopId) => demoBlogCategories(shopId),
  });
}

export function useBlogDocument(app, articleId) {
  return useRead(app, {
    args: () => (articleId() ? { articleId: articleId() } : null),
    native: (scope, { articleId: id }) => app.clients.localData.blogDocument(scope, id),
    demo: (shopId, { articleId: id }) => demoBlogDocument(shopId, id),
  });
}

export function useBlogTags(app, articleId) {
  return useRead(app, {
    args: () => (articleId() ? { articleId: articleId() } : null),
    native: (scope, { articleId: id }) => app.clients.localData.blogTags(scope, id),
    demo: (shopId, { articleId: id }) => demoBlogTags(shopId, id),
  });
}
