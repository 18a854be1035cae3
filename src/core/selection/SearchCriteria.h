#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

namespace zephra {

// Everything the advanced search needs to know: the criteria, the options and the channel.
// Lookup criteria are held by name, as the combos show them and saved searches store them.
struct SearchCriteria {
    enum Method { WithinFields = 0, FromBeginning = 1 };

    QString company;
    QString contact;
    QString telephone;
    QString fax;
    QString hphone;
    QString sex = QStringLiteral("All"); // "All", "Male" or "Female"
    // "E-mail bounced": "All", "Yes" (the address is marked undeliverable) or "No".
    QString bounced = QStringLiteral("All");
    QDate condate1, condate2;            // first-contact date range (both or none)
    QString postcode;
    QDate bdate1, bdate2;                // birth day-and-month range (the years are ignored)
    int age1 = 0;
    int age2 = 150;
    QString remarks;                     // comma-separated words
    QString business;                    // names of lookup rows; empty: no such criterion
    QString festival;
    QString source;
    QString area;
    QString startCo, endCo;              // company name range (both or none)
    bool useOr = true;
    bool incContact = true;
    bool reverse = false;
    bool extract = true;
    bool clearPrev = true;
    int method = FromBeginning;
    // "email", "sms", "label"; anything else is the export channel of the main window.
    QString channel;

    // The values the form starts with, and the values "&Reset All" gives (ages 0 to 99,
    // "&Use OR Between Criteria" off).
    static SearchCriteria defaults();
    static SearchCriteria afterReset();

    // The remarks split at commas: at most 30 words, untrimmed, empty words kept.
    static QStringList remarkWords(const QString& remarks);
    // The consent field a channel requires ("procemail", "procsms", "proclabel", "procexp").
    static QString consentField(const QString& channel);
    // The channel's word in the return-mode caption ("E-Mail", "SMS", "Labels"); empty for
    // the export channel.
    static QString channelWord(const QString& channel);
    // The company range bounds as searched: a bound of 5 characters or fewer gets "##%"
    // (start) or "zz%" (end) appended.
    static QString startBound(const QString& text);
    static QString endBound(const QString& text);
};

} // namespace zephra
