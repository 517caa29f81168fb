// The documents of the current device's code boxes, kept per device and
// face: a program of 200,000 lines takes more than half a second to lay into
// a box, so switching between devices swaps kept documents instead. A
// document is rebuilt when its program text changed or someone edited it;
// only the most recently shown ones are kept.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTextDocument>
#include <list>
#include <string>

class QPlainTextEdit;

namespace sparvik {

class CodeDocumentCache {
public:
    explicit CodeDocumentCache(size_t capacity = 4) : m_capacity(capacity) {}
    ~CodeDocumentCache();
    CodeDocumentCache(const CodeDocumentCache&) = delete;
    CodeDocumentCache& operator=(const CodeDocumentCache&) = delete;

    // Shows the program text of (layout, device, face) in the box.
    void Show(QPlainTextEdit* box, int layout, int device, int face, const std::string& cp936Text);

    size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        int layout, device, face;
        std::string source;  // the text the document was built from
        QPointer<QTextDocument> doc;
        bool edited = false;
    };
    void Trim(const QPlainTextEdit* keepA, const QPlainTextEdit* keepB);

    size_t m_capacity;
    std::list<Entry> m_entries;  // most recently shown first
    QObject m_owner;             // parent of the documents
    QList<QPointer<QPlainTextEdit>> m_boxes;
};

}  // namespace sparvik
