/*
 * Keeps built text documents and swaps them into the code boxes. Show finds the entry for its key,
 * rebuilds it if it is out of date, moves it to the front of the list and puts its document into
 * the box; Trim then drops entries from the back. The documents are children of m_owner, not of
 * the boxes, so a box must be given another document before its current one is deleted.
 */
#include "app/code_document_cache.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>

#include "platform/codepage.h"

namespace sparvik {

CodeDocumentCache::~CodeDocumentCache() {
    // The boxes get documents of their own back before the kept ones go.
    for (const QPointer<QPlainTextEdit>& box : m_boxes) {
        if (!box) continue;
        for (const Entry& e : m_entries)
            if (box->document() == e.doc) {
                auto* own = new QTextDocument(box);
                // QPlainTextEdit accepts only documents that have this layout class, so it is set
                // before the document is handed over.
                own->setDocumentLayout(new QPlainTextDocumentLayout(own));
                box->setDocument(own);
                break;
            }
    }
}

void CodeDocumentCache::Show(QPlainTextEdit* box, int layout, int device, int face, const std::string& text) {
    if (!m_boxes.contains(box)) m_boxes.append(box);
    auto it = m_entries.begin();
    for (; it != m_entries.end(); ++it)
        if (it->layout == layout && it->device == device && it->face == face) break;
    QPointer<QTextDocument> stale;
    if (it != m_entries.end() && (!it->doc || it->edited || it->source != text)) {
        // The old document may still be in the box, so it is only remembered here and deleted
        // after the new one has been set.
        stale = it->doc;
        m_entries.erase(it);
        it = m_entries.end();
    }
    if (it == m_entries.end()) {
        auto* doc = new QTextDocument(&m_owner);
        doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
        doc->setUndoRedoEnabled(false);
        doc->setDefaultFont(box->font());
        // The text is filled in before the change handler is connected, so that building the
        // document does not count as an edit.
        doc->setPlainText(FromCp936(text));
        // Any edit (a typed key, a text handed over) makes the document
        // differ from the program it was built from.
        QObject::connect(doc, &QTextDocument::contentsChange, doc, [this, doc](int, int removed, int added) {
            if (removed == 0 && added == 0) return;
            for (Entry& x : m_entries)
                if (x.doc == doc) x.edited = true;
        });
        m_entries.push_front({layout, device, face, text, doc, false});
    } else {
        // Splicing relinks the entry at the front without copying its text.
        m_entries.splice(m_entries.begin(), m_entries, it);
    }
    QTextDocument* doc = m_entries.front().doc;
    if (box->document() != doc) {
        doc->setDefaultFont(box->font());
        box->setDocument(doc);
    }
    const QPlainTextEdit* other = nullptr;
    for (const QPointer<QPlainTextEdit>& b : m_boxes)
        if (b && b != box) other = b;
    // A stale document that the other box still shows must not be deleted under it.
    if (stale && stale != box->document() && (!other || other->document() != stale)) stale->deleteLater();
    Trim(box, other);
}

void CodeDocumentCache::Trim(const QPlainTextEdit* keepA, const QPlainTextEdit* keepB) {
    while (m_entries.size() > m_capacity) {
        auto victim = m_entries.end();
        // The search runs from the least recently shown entry and passes over documents on show.
        // If nothing else is left, the list stays above its capacity: with capacity 1 and two
        // boxes showing different programs, both entries remain.
        for (auto it = m_entries.end(); it != m_entries.begin();) {
            --it;
            const QTextDocument* d = it->doc;
            if ((keepA && keepA->document() == d) || (keepB && keepB->document() == d)) continue;
            victim = it;
            break;
        }
        if (victim == m_entries.end()) return;
        if (victim->doc) victim->doc->deleteLater();
        m_entries.erase(victim);
    }
}

}  // namespace sparvik
