#pragma once
// The single document type. It holds no data: a new document is the framework default,
// serialisation reads and writes nothing, and the modified flag is a plain flag.

#include <QObject>
#include <QString>

class QDataStream;

namespace quellin {

// Document template string (resource 128).
inline constexpr char DOCUMENT_STRING[] =
    "Quellin\n\nQuellin\n\n\nQuellin.Document\nQuellin.Document";

class CQuellinDoc : public QObject {
    Q_OBJECT
public:
    explicit CQuellinDoc(QObject* parent = nullptr);

    bool OnNewDocument();
    void Serialize(QDataStream& stream);
    bool IsModified() const { return m_Modified; }
    void SetModifiedFlag(bool modified = true) { m_Modified = modified; }

private:
    bool m_Modified = false;
};

} // namespace quellin
