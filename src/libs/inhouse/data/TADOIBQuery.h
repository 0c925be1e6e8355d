#pragma once

#include "InhouseExport.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSqlQueryModel;
class QSqlRecord;
class TADOConnection;
class TIBDatabase;
class TIBTransaction;
class TADOIBQuery;
class TDataSource;

enum class TFieldType { ftString };
enum class TParamType { ptUnknown, ptInput };

// A query parameter: set as text or variant, or cleared to a typed null.
class INHOUSE_EXPORT TParam
{
public:
    TParam(QString name, TFieldType dataType);

    const QString &Name() const { return m_name; }
    void SetAsString(const QString &value);
    void SetValue(const QVariant &value);
    void Clear(); // typed null of the parameter's data type
    bool IsNull() const;
    QVariant Value() const; // null QVariant of the data type when cleared

private:
    QString m_name;
    TFieldType m_dataType;
    QVariant m_value;
};

// A text field of a query: the current row's column as text.
class INHOUSE_EXPORT TADOIBStringField : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultSize = 20;

    TADOIBStringField(TADOIBQuery *query, const QString &fieldName);

    QString FieldName;
    QString DisplayLabel; // empty: labelled by the column name
    int Size = DefaultSize;
    bool Required = false;
    bool Visible = true;

    QString displayName() const;
    QString AsString() const; // empty when the query is closed or has no current row
    bool IsNull() const;

private:
    TADOIBQuery *m_query;
};

// A query through the shared data module. The SQL text is the lines of SQL joined by "\n"; parameters
// are those named in it (":NAME"), declared with AddParam. Open runs it with the current parameters and
// reads only the first row, which it makes current: a one-row check costs no more than the engine's
// search for that row. The list behind Query() is made on first use, from the same statement and the
// values bound at Open, and fetches its rows lazily as a list reads them.
class INHOUSE_EXPORT TADOIBQuery : public QObject
{
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject *owner = nullptr);
    ~TADOIBQuery() override;

    QString Name() const { return objectName(); }

    QStringList SQL;
    TADOConnection *ADOConnection = nullptr;
    TIBDatabase *DataBase = nullptr;
    TIBTransaction *Transaction = nullptr;
    TDataSource *DataSource = nullptr;

    // The parameter type is the form's declaration; every parameter here is an input.
    TParam &AddParam(const QString &name, TFieldType dataType = TFieldType::ftString,
                     TParamType paramType = TParamType::ptUnknown);
    TParam &ParamByName(const QString &name); // raises EDatabaseError for an unknown name
    const QList<TParam> &Params() const { return m_params; }

    TADOIBStringField *AddField(const QString &memberName, const QString &fieldName);
    TADOIBStringField *FieldByName(const QString &fieldName) const; // nullptr when absent
    const QList<TADOIBStringField *> &Fields() const { return m_fields; }

    void Open(); // raises EDatabaseError with the database's text on failure
    void Close();
    bool Active() const;
    bool IsEmpty() const; // no row came back (true while closed)

    int RecNo() const; // current row from 0; -1 when none
    void SetRecNo(int row);
    int RecordCount() const; // fetches every row
    // Makes the first row whose column holds exactly that text current (a NULL holds none), fetching
    // rows as needed. False, and the current row stays, when none does.
    bool Locate(const QString &fieldName, const QString &value);

    // The inner data set that data sources and lookup lists read (nullptr while closed). Made on first
    // use; raises EDatabaseError when the statement fails then.
    QSqlQueryModel *Query() const;
    QVariant valueAt(int row, const QString &fieldName) const;

signals:
    void stateChanged(); // opened, closed or moved to another row

private:
    QSqlQueryModel *model() const;

    QList<TParam> m_params;
    QList<TADOIBStringField *> m_fields;
    bool m_active = false;
    QString m_openSql;
    QList<QPair<QString, QVariant>> m_openValues; // what Open bound, for the list made later
    std::unique_ptr<QSqlRecord> m_columns;        // the columns, with the first row's values if any
    bool m_hasFirstRow = false;
    mutable std::unique_ptr<QSqlQueryModel> m_model;
    int m_recNo = -1;
};

// A data source: names the query whose rows a lookup list shows.
class INHOUSE_EXPORT TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr);
    TADOIBQuery *DataSet = nullptr;
};
