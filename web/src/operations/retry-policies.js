// Which catalogue operations may be sent again from the activity panel.
//
// "none": sending the same request a second time would apply its effect a
// second time (money moved, messages sent to customers or staff, stock
// adjusted by a difference, an import run again, ownership handed over), so
// the page never offers it again. A failed request of this kind may still
// have reached the platform; the merchant checks before acting.
//
// "duplicating": the operation creates a record; a second sending creates a
// second one. A retry is offered, but the panel says what it would do.
//
// Every other catalogue operation is "safe": it sets a value, reads, or
// deletes, and repeating it leaves the shop as one sending would.
//
// The build checks that every name here is an operation of the native
// catalogue and that no name is in both lists.

export const NO_RETRY_OPERATIONS = Object.freeze([
  'reviews.sources.import',
  'finance.tax.set',
  'shop.blog.create',
  'shop.ownership.transfer',
  'order.payment.refund',
  'order.bill.cash.confirm',
  'order.item.count-adjustment.set',
  'order.update.email',
  'order.timeline.email.resend',
  'marketing.email.send',
  'marketing.affiliate.payout',
  'finance.wallet.fund',
  'finance.wallet.expire',
  'finance.reseller.receipt.pay',
  'incentive.gift-card.generate',
  'logistic.order.cod',
  'logistic.transportation.pickups',
]);

export const DUPLICATING_OPERATIONS = Object.freeze([
  'customers.faq.create',
  'customers.profile.create',
  'customers.comment.reply',
  'customers.contact.reply',
  'shop.domain.add',
  'shop.blog-category.create',
  'shop.sms.template.create',
  'shop.staff.invite',
  'shop.role.add',
  'shop.client.create',
  'staff.management.invite',
  'product.pros.add',
  'product.cons.add',
  'product.subscription-price.create',
  'product.variant.add',
  'product.rating.add',
  'product.cross-sell.add',
  'incentive.discount-code.create',
  'incentive.offer.create',
  'incentive.gift-card-type.create',
  'incentive.coupon.create',
  'incentive.cashback.create',
  'incentive.lottery.create',
  'marketing.campaign.create',
  'marketing.campaign.link-create',
  'marketing.affiliate.create',
  'marketing.email.create',
  'order.note.add',
  'order.chat.reply',
  'order.bill.add',
  'page.create',
  'page.element.add',
  'popup.create',
  'logistic.person.add',
  'logistic.service.add',
  'logistic.box.create',
  'logistic.profile.create',
  'finance.tax.profile.create',
  'finance.tax.profile.auto-create',
  'finance.account.add',
  'finance.valuation.create',
  'velmora.order.create',
]);
