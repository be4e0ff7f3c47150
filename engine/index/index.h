// The format-independent half of every index: file, tag, page and entry.
//
// An index file (XBobjIndexFile) holds one or more tags (XBobjIndexTag); a tag orders the
// table's records by a key expression in a B-tree of pages (XBobjIndexKey), each a list of
// entries (XBobjIndexKeyData: a key value and two links). A format (ntx, ndx, cdx, mdx, the
// memory index) derives its own file and tag classes and supplies only the virtual hooks:
// header load/store, page decode/encode (and the split), key normalisation (AdjustValue), page
// allocation and addressing, and the build from the whole table.
//
// Tree model shared by every format
// ---------------------------------
// Every interior entry carries the highest key of the subtree it points to (Link = child
// page); every leaf entry a key and its record number (Link = record number). Entries are in
// ascending order, or in inverted order when the tag has InvertCompare. Formats whose interior
// pages hold one more child link than keys map that last link to an extra entry whose key is an
// upper bound when the page is decoded, and drop that key when it is encoded. NTX, whose
// interior keys are real entries, also lends each leaf that is not the rightmost the separator
// that follows it in the parent (a "borrowed" last entry), so that reading the leaves in order
// visits every key once (see ntx.h).
//
// The page cache
// --------------
// Only the current root-to-leaf path is in memory: RootKey, its Child, that page's Child, ...
// One page per level. A page whose entries changed (Dirty) is written when it leaves the cache
// (its level moves to another child, TagClose, destruction of the tag); that write is also when
// an overfull page is split (PageStore), pushing one entry into its parent and, at the root,
// growing a new root that keeps the old root's page number. A child is always written before
// its parent, because the child's split changes the parent.
//
// A format may also keep clean pages that left the path (PageCacheOn): a seek then decodes
// only the pages it has not met since the file last changed. Every write through the file
// (PageWrite, a header write) empties those pages and advances CacheEpoch, so a page decoded
// before a write is never kept after it; a shared file is checked against the format's change
// counter each time the root is read again (NewRoot).
//
// Positions (what is valid after each call)
// -----------------------------------------
// CurrentKey.Link is the record under the tag's position; it is 0 exactly when TagBOF or TagEOF
// is set (no position). KeyRead, KeyFind, KeyAdd and TagOpen set both flags:
//   KeyRead(top)      first key in range; none: TagBOF and TagEOF both set, result 0.
//   KeyRead(bottom)   last key in range; none: both set.
//   KeyRead(next)     the following key; past the last (or the range): TagEOF, result 0.
//   KeyRead(previous) the preceding key; before the first: TagBOF, result 0.
//   KeyRead(current)  the key at the position again; none there: both set.
//   KeyFind(key)      found: result = the record, CurrentKey = the first matching entry. Not
//                     found: result 0 and CurrentKey holds the nearest greater key (in the
//                     tag's reading order) with its record, for a soft seek; TagEOF set when
//                     there is no greater key (or it lies beyond the range), TagBOF when the
//                     key lies before the first key. A failed find leaves the path on that
//                     nearest greater key, so KeyRead(next/previous) continues from there.
// A range makes keys outside it count as beyond the ends. Record numbers in entries are not
// checked against the table here; the handler reports a number outside the table as damage.
//
// Damaged files: every check of a page or header ends in Corrupt() (the message "Index file %s
// is corrupted" with the file name, and the byte offset in where()), never in a crash, a loop
// or a write. The tree is walked at most kMaxDepth levels deep, and a child link to a page
// already on the path is a loop.
//
// Where each part lives: index_page.h the entries and the page cursor, index_tag.h the tag,
// page_cache.h the pages a tag keeps off its path, index_file.h the file, page_batch.h the
// pages of a build written in file order.
#pragma once

#include "index/index_file.h"
#include "index/index_page.h"
#include "index/index_tag.h"
