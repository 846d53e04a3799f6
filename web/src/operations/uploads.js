// The operations sent through `api_upload` rather than `api_execute`. The
// native side keeps these in code, not in the operation table, so the page
// keeps its own list: a screen asks here whether a change carries a file,
// and the size limit lets it refuse an oversized file before reading it.

const MiB = 1024 * 1024;

function upload(name, pathTemplate, maxBytes, media) {
  const placeholders = [...pathTemplate.matchAll(/[{[]([a-z_]+)[}\]]/g)].map((match) => match[1]);
  return Object.freeze({ name, pathTemplate, placeholders, maxBytes, media, multiFile: false, upload: true });
}

function settingsUpload(name, pathTemplate, maxBytes) {
  return Object.freeze({ ...upload(name, pathTemplate, maxBytes, 'files'), multiFile: true });
}

export const UPLOAD_OPERATIONS = Object.freeze([
  upload('shop.blog.image.upload', '/shops/{shop_id}/blogs/upload', 2 * MiB, 'image'),
  upload('shop.blog-category.icon.upload', '/shops/{shop_id}/blog/categories/{category_id}/icon', 2 * MiB, 'image'),
  upload('shop.profile.image.upload', '/shops/{shop_id}/profiles/{type}/upload', 2 * MiB, 'image'),
  upload('product.image.icon', '/shops/{shop_id}/products/{product_id}/edit/upload/icon', 3 * MiB, 'image'),
  upload('product.image.cover', '/shops/{shop_id}/products/{product_id}/edit/upload/cover/[variant_id]', 3 * MiB, 'image'),
  upload('product.ar.glb.upload', '/shops/{shop_id}/products/{product_id}/edit/upload/ar/src/[variant_id]', 20 * MiB, 'glb model'),
  upload('product.ar.usdz.upload', '/shops/{shop_id}/products/{product_id}/edit/upload/ar/ios/[variant_id]', 20 * MiB, 'usdz model'),
  upload('product.video.upload', '/shops/{shop_id}/products/{product_id}/videos', 20 * MiB, 'video'),
  upload('marketing.campaign.notification-image', '/shops/{shop_id}/campaigns/{campaign_id}/notification/upload/image', 2 * MiB, 'image'),
  upload('marketing.campaign.notification-bg', '/shops/{shop_id}/campaigns/{campaign_id}/notification/upload/bg', 2 * MiB, 'image'),
  upload('marketing.email.image', '/shops/{shop_id}/emails/{email_id}/image', 2 * MiB, 'image'),
  upload('shop.image.icon', '/shops/{shop_id}/upload/icon', 2 * MiB, 'image'),
  upload('shop.image.logo', '/shops/{shop_id}/upload/logo', 1 * MiB, 'image'),
  upload('shop.image.fav', '/shops/{shop_id}/upload/fav', 2 * MiB, 'image'),
  upload('page.cover.upload', '/shops/{shop_id}/pages/{page_id}/upload/cover-image', 2 * MiB, 'image'),
  upload('page.content-image.upload', '/shops/{shop_id}/pages/{page_id}/upload/content-image', 2 * MiB, 'image'),
  upload('page.content-video.upload', '/shops/{shop_id}/pages/{page_id}/upload/content-video', 8 * MiB, 'video'),
  upload('popup.cover.upload', '/shops/{shop_id}/popups/{popup_id}/upload/cover-image', 2 * MiB, 'image'),
  upload('popup.content-image.upload', '/shops/{shop_id}/popups/{popup_id}/upload/content-image', 2 * MiB, 'image'),
  upload('logistic.transportation.logo', '/shops/{shop_id}/transportations/{transportation_id}/logo', 256 * 1024, 'image'),
  upload('page.element.image.upload', '/shops/{shop_id}/elements/{element_id}/image', 2 * MiB, 'image'),
  upload('customers.review.avatar.replace', '/shops/{shop_id}/reviews/{review_id}', 2 * MiB, 'image'),
  // Form values and several files in one request; the whole request is
  // limited to 8 MiB.
  settingsUpload('shop.font.create', '/shops/{shop_id}/fonts', 8 * MiB),
  settingsUpload('shop.font.update', '/shops/{shop_id}/fonts/{font_id}', 8 * MiB),
  settingsUpload('shop.verification.upload', '/shops/{shop_id}/verifications/stripe-apple', 8 * MiB),
  settingsUpload('shop.email.template.save-with-images', '/shops/{shop_id}/email/templates', 8 * MiB),
]);

const byName = new Map(UPLOAD_OPERATIONS.map((op) => [op.name, op]));

export function findUpload(name) {
  return (typeof name === 'string' && byName.get(name)) || null;
}
