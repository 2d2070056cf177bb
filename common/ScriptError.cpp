/*
 * Builds a ScriptError, composing its what() text once from the number, source and description.
 */
#include "common/ScriptError.h"

// m_what reads the other members, so it must stay declared after them; e.g. "5 (Tessarex): Invalid
// procedure call or argument".
ScriptError::ScriptError(qint32 number, QString description, QString source)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
      m_what(QStringLiteral("%1 (%2): %3").arg(m_number).arg(m_source, m_description).toUtf8()) {}
