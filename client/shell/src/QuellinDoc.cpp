#include "shell/QuellinDoc.h"

namespace quellin {

CQuellinDoc::CQuellinDoc(QObject* parent) : QObject(parent) {}

bool CQuellinDoc::OnNewDocument() {
    m_Modified = false;
    return true;
}

void CQuellinDoc::Serialize(QDataStream& /*stream*/) {
    // The document holds nothing to store or load.
}

} // namespace quellin
