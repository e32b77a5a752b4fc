#pragma once
// The query builder's SQLite syntax with the program's identifier quotes:
// QuoteBegin and QuoteEnd, "[" and "]" until the view sets them from the
// settings. The builder asks for them at every write. Main thread.

#include "Zel.SQLite3.QueryMetadata.h"

class TZelSQLiteSyntaxProvider : public TQBSyntaxProvider
{
    Q_OBJECT
    Q_PROPERTY(QString QuoteBegin READ GetQuoteBegin WRITE SetQuoteBegin)
    Q_PROPERTY(QString QuoteEnd READ GetQuoteEnd WRITE SetQuoteEnd)

public:
    Q_INVOKABLE explicit TZelSQLiteSyntaxProvider(QObject* parent = nullptr) : TQBSyntaxProvider(parent) {}

    QString GetQuoteBegin() const override { return FQuoteBegin; }
    void SetQuoteBegin(const QString& Value) { FQuoteBegin = Value; }
    QString GetQuoteEnd() const override { return FQuoteEnd; }
    void SetQuoteEnd(const QString& Value) { FQuoteEnd = Value; }

private:
    QString FQuoteBegin = QStringLiteral("[");
    QString FQuoteEnd = QStringLiteral("]");
};
