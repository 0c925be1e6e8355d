/*
 * Runs parameterised SQL on the shared connection and keeps a cursor over the result. Open
 * executes the statement, stores the columns with the first row's values and finishes it; row 0 is
 * then answered from that copy. Any other row, a count or a lookup list needs the model, which
 * runs the same SQL again with the values saved at Open. Close drops both, and is also triggered
 * when the shared connection is about to close. Failures are raised as EDatabaseError.
 */
#include "TADOIBQuery.h"

#include "Exception.h"
#include "TdtmDBGeral.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace {

QVariant typedNull(TFieldType dataType)
{
    switch (dataType) {
    case TFieldType::ftString:
        break;
    }
    // Cleared is a null of the declared type. The engines type each placeholder from the SQL around it
    // (PostgreSQL at PREPARE), so the SQL stays as written.
    return QVariant(QMetaType::fromType<QString>());
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The ":NAME" placeholders of the SQL text, outside quotes, in order of appearance ("::" is a cast).
QStringList placeholders(const QString &sql)
{
    // For "A = :COD AND B::text = ':X'" the result is just COD: "::" is skipped and ':X' lies
    // inside quotes. A name used twice is listed twice.
    QStringList names;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            // A doubled quote inside a literal closes it and reopens it at the next character, so
            // the text after it still counts as quoted.
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size()) {
            if (sql.at(i + 1) == QLatin1Char(':')) {
                ++i;
                continue;
            }
            qsizetype end = i + 1;
            while (end < sql.size() && isNameChar(sql.at(end)))
                ++end;
            if (end > i + 1)
                names.append(sql.mid(i + 1, end - i - 1));
            // The loop's own increment then lands on the first character after the name. For a
            // colon with no name, end is i + 1 and i stays where it is.
            i = end - 1;
        }
    }
    return names;
}

QString queryLabel(const TADOIBQuery &query)
{
    return query.Name().isEmpty() ? QStringLiteral("(sem nome)") : query.Name();
}

void requireConnection(const TADOIBQuery &owner)
{
    // The module pointer is null until the shell creates the module, so it is tested before
    // isOpen.
    if (!dtmDBGeral || !dtmDBGeral->isOpen())
        throw EDatabaseError(
            QStringLiteral("Banco de dados não conectado: a consulta %1 não pode ser aberta.")
                .arg(queryLabel(owner)));
}

// The statement prepared on the shared connection, the values bound, and run.
QSqlQuery runStatement(const TADOIBQuery &owner, const QString &sql,
                       const QList<QPair<QString, QVariant>> &values, bool forwardOnly)
{
    QSqlQuery query(dtmDBGeral->database());
    // Must be set before the statement runs. Open passes true for its single step; the list passes
    // false because QSqlQueryModel does not accept a forward-only query.
    query.setForwardOnly(forwardOnly);
    if (!query.prepare(sql))
        throw EDatabaseError(QStringLiteral("Erro ao preparar a consulta %1: %2")
                                 .arg(queryLabel(owner), query.lastError().text()));
    for (const auto &[name, value] : values)
        query.bindValue(name, value);
    if (!query.exec())
        throw EDatabaseError(QStringLiteral("Erro ao abrir a consulta %1: %2")
                                 .arg(queryLabel(owner), query.lastError().text()));
    return query;
}

} // namespace

// --- TParam

TParam::TParam(QString name, TFieldType dataType)
    : m_name(std::move(name)), m_dataType(dataType), m_value(typedNull(dataType))
{
}

void TParam::SetAsString(const QString &value)
{
    m_value = value;
}

void TParam::SetValue(const QVariant &value)
{
    // Any null variant, typed or not, becomes the declared type's null, the same state Clear
    // leaves.
    m_value = value.isNull() ? typedNull(m_dataType) : value;
}

void TParam::Clear()
{
    m_value = typedNull(m_dataType);
}

bool TParam::IsNull() const
{
    return m_value.isNull();
}

QVariant TParam::Value() const
{
    return m_value;
}

// --- TADOIBStringField

TADOIBStringField::TADOIBStringField(TADOIBQuery *query, const QString &fieldName)
    : QObject(query), FieldName(fieldName), m_query(query)
{
}

QString TADOIBStringField::displayName() const
{
    return DisplayLabel.isEmpty() ? FieldName : DisplayLabel;
}

QString TADOIBStringField::AsString() const
{
    // With no current row RecNo is -1, valueAt returns an empty variant and the text is "". A
    // column the SQL does not select raises instead.
    return m_query->valueAt(m_query->RecNo(), FieldName).toString();
}

bool TADOIBStringField::IsNull() const
{
    return m_query->valueAt(m_query->RecNo(), FieldName).isNull();
}

// --- TADOIBQuery

TADOIBQuery::TADOIBQuery(QObject *owner) : QObject(owner) {}

// Defined here, where QSqlRecord and QSqlQueryModel are complete types; the header only declares
// them, and unique_ptr needs the full type to delete them.
TADOIBQuery::~TADOIBQuery() = default;

TParam &TADOIBQuery::AddParam(const QString &name, TFieldType dataType, TParamType)
{
    m_params.append(TParam(name, dataType));
    // The reference points into the list, so use it at once: a later AddParam may move the
    // elements.
    return m_params.last();
}

TParam &TADOIBQuery::ParamByName(const QString &name)
{
    // The match ignores case, so ":cod" in the SQL finds a parameter declared as "COD". Of two
    // with the same name the first is used.
    for (TParam &param : m_params) {
        if (param.Name().compare(name, Qt::CaseInsensitive) == 0)
            return param;
    }
    throw EDatabaseError(
        QStringLiteral("Parâmetro %1 não encontrado na consulta %2.").arg(name, queryLabel(*this)));
}

TADOIBStringField *TADOIBQuery::AddField(const QString &memberName, const QString &fieldName)
{
    // The query is the field's QObject parent and deletes it, so the field's pointer back to the
    // query stays valid for its lifetime.
    auto *field = new TADOIBStringField(this, fieldName);
    field->setObjectName(memberName);
    m_fields.append(field);
    return field;
}

TADOIBStringField *TADOIBQuery::FieldByName(const QString &fieldName) const
{
    for (TADOIBStringField *field : m_fields) {
        if (field->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

void TADOIBQuery::Open()
{
    // Closing first means that a failure further down leaves the query closed, without rows of the
    // previous run. The active state is set only once the statement has run and the first step has
    // succeeded.
    Close();
    requireConnection(*this);

    const QString sql = SQL.join(QLatin1Char('\n'));
    const QStringList names = placeholders(sql);
    QList<QPair<QString, QVariant>> values;
    // The name keeps the spelling of the SQL, colon included, because that is what bindValue looks
    // up. Values are copied here, so changing a parameter later has no effect until the next Open.
    for (const QString &name : names)
        values.append({QLatin1Char(':') + name, ParamByName(name).Value()}); // an undeclared one raises

    // Forward-only and one step: the engine stops at the first row, where a list's first batch would
    // have read on (through the whole table, for a check that matches one row).
    QSqlQuery query = runStatement(*this, sql, values, true);
    // next returns false both for an empty result and for a failed fetch; only lastError tells
    // them apart.
    const bool hasRow = query.next();
    if (!hasRow && query.lastError().isValid())
        throw EDatabaseError(QStringLiteral("Erro ao abrir a consulta %1: %2")
                                 .arg(queryLabel(*this), query.lastError().text()));
    // Taken while the query still stands on the row, so the record carries its values; with no row
    // it holds just the column names. It must come before finish, which gives up the result.
    m_columns = std::make_unique<QSqlRecord>(query.record());
    query.finish();

    m_active = true;
    m_openSql = sql;
    m_openValues = std::move(values);
    m_hasFirstRow = hasRow;
    m_recNo = hasRow ? 0 : -1;
    // UniqueConnection keeps repeated opens from connecting Close more than once.
    connect(dtmDBGeral, &TdtmDBGeral::aboutToClose, this, &TADOIBQuery::Close, Qt::UniqueConnection);
    emit stateChanged();
}

QSqlQueryModel *TADOIBQuery::model() const
{
    if (!m_active)
        return nullptr;
    if (m_model)
        return m_model.get();
    requireConnection(*this);
    // This is a second execution, so it sees the data as it is now, which may differ from the
    // first row kept at Open.
    QSqlQuery query = runStatement(*this, m_openSql, m_openValues, false);
    // The model fetches rows as a list reads them; nothing here reads past the first batch.
    auto list = std::make_unique<QSqlQueryModel>();
    list->setQuery(std::move(query));
    if (list->lastError().isValid())
        throw EDatabaseError(QStringLiteral("Erro ao abrir a consulta %1: %2")
                                 .arg(queryLabel(*this), list->lastError().text()));
    // Stored only after the error check, so a failed attempt leaves no list behind and the next
    // call tries again.
    m_model = std::move(list);
    return m_model.get();
}

void TADOIBQuery::Close()
{
    // Closing a closed query does nothing and emits no signal, so Open can call this
    // unconditionally.
    if (!m_active)
        return;
    // The list holds a live query on the connection and has to go before the connection is
    // removed.
    m_model.reset();
    m_columns.reset();
    m_active = false;
    m_hasFirstRow = false;
    m_openValues.clear();
    m_recNo = -1;
    emit stateChanged();
}

bool TADOIBQuery::Active() const
{
    return m_active;
}

bool TADOIBQuery::IsEmpty() const
{
    return !m_active || !m_hasFirstRow;
}

int TADOIBQuery::RecNo() const
{
    return m_recNo;
}

void TADOIBQuery::SetRecNo(int row)
{
    if (!m_active)
        throw EDatabaseError(QStringLiteral("A consulta %1 está fechada.").arg(queryLabel(*this)));
    // Going to the first row needs no list, so a one-row check never runs the statement a second
    // time.
    if (row == 0 && m_hasFirstRow) {
        if (m_recNo != 0) {
            m_recNo = 0;
            emit stateChanged();
        }
        return;
    }
    QSqlQueryModel *rows = model();
    // rowCount covers just the rows fetched so far, so fetching goes on until the row is there or
    // the result ends.
    while (row >= rows->rowCount() && rows->canFetchMore())
        rows->fetchMore();
    // Rows count from 0 in code but from 1 in the message: row 4 of a four-row result is reported
    // as "Registro 5".
    if (row < 0 || row >= rows->rowCount())
        throw EDatabaseError(QStringLiteral("Registro %1 fora da consulta %2.")
                                 .arg(QString::number(row + 1), queryLabel(*this)));
    if (row == m_recNo)
        return;
    m_recNo = row;
    emit stateChanged();
}

int TADOIBQuery::RecordCount() const
{
    if (!m_active)
        return 0;
    if (!m_hasFirstRow)
        return 0;
    // Even a one-row result builds the list here; use IsEmpty when only the presence of a row
    // matters.
    QSqlQueryModel *rows = model();
    while (rows->canFetchMore())
        rows->fetchMore();
    return rows->rowCount();
}

bool TADOIBQuery::Locate(const QString &fieldName, const QString &value)
{
    if (!m_active)
        return false;
    const int column = m_columns->indexOf(fieldName);
    if (column < 0)
        throw EDatabaseError(
            QStringLiteral("Campo %1 não encontrado na consulta %2.").arg(fieldName, queryLabel(*this)));
    if (!m_hasFirstRow)
        return false;
    // The first row is compared from the stored copy, so a match there needs no list. A NULL is
    // skipped explicitly because its text is "" and would otherwise match an empty value.
    const QVariant first = m_columns->value(column);
    if (!first.isNull() && first.toString() == value) {
        SetRecNo(0);
        return true;
    }
    QSqlQueryModel *rows = model();
    // Starts at 1 because row 0 was compared above. Rows are fetched only when the search reaches
    // the end of those loaded, so an early match leaves the rest unread.
    for (int row = 1;; ++row) {
        if (row >= rows->rowCount()) {
            if (!rows->canFetchMore())
                return false;
            rows->fetchMore();
            if (row >= rows->rowCount())
                return false;
        }
        // The column position found in the stored record fits the list too, since both come from
        // the same SQL.
        const QVariant cell = rows->data(rows->index(row, column));
        if (!cell.isNull() && cell.toString() == value) {
            SetRecNo(row);
            return true;
        }
    }
}

QSqlQueryModel *TADOIBQuery::Query() const
{
    return model();
}

QVariant TADOIBQuery::valueAt(int row, const QString &fieldName) const
{
    if (!m_active)
        return {};
    // A field naming a column the SQL does not select is a fault of the layout: never read it as empty.
    const int column = m_columns->indexOf(fieldName);
    // Checked before the row, so a wrong column name raises even when the result is empty.
    if (column < 0)
        throw EDatabaseError(
            QStringLiteral("Campo %1 não encontrado na consulta %2.").arg(fieldName, queryLabel(*this)));
    if (row < 0 || !m_hasFirstRow)
        return {};
    // Row 0 comes from the copy made at Open; later rows come from the list, fetched up to the one
    // asked for.
    if (row == 0)
        return m_columns->value(column);
    QSqlQueryModel *rows = model();
    while (row >= rows->rowCount() && rows->canFetchMore())
        rows->fetchMore();
    if (row >= rows->rowCount())
        return {};
    return rows->data(rows->index(row, column));
}

// --- TDataSource

TDataSource::TDataSource(QObject *owner) : QObject(owner) {}
