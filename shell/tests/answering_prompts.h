// Answers the windowed program's file dialogs in the user's place and keeps the boxes it
// is shown, for the tests that drive the real windows on the offscreen platform.
#pragma once

#include "shell/shell.h"

#include <QString>

#include <deque>
#include <vector>

namespace kivaro {

struct answering_prompts : shell_prompts {
    struct question {
        bool save;
        shell_dialog kind;
        QString folder;
    };
    struct box {
        QString title, text, details;
    };
    std::deque<QString> answers; // an empty answer is a cancel
    std::deque<QString> filters; // the filter each answer was chosen with; none said: empty
    std::vector<question> asked;
    std::vector<box> shown;
    std::vector<box> notices;
    bool real_boxes = false; // show the program's own error boxes as well

    QString choose_file(QWidget*, shell_dialog kind, const QString& folder,
                        QString* filter) override {
        asked.push_back({kind == dialog_save, kind, folder});
        QString answer = answers.empty() ? QString() : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        if (!filters.empty()) {
            if (filter != nullptr) {
                *filter = filters.front();
            }
            filters.pop_front();
        }
        return answer;
    }
    void show_error(QWidget* parent, const QString& title, const QString& text,
                    const QString& details) override {
        shown.push_back({title, text, details});
        if (real_boxes) {
            shell_prompts::show_error(parent, title, text, details);
        }
    }
    void show_notice(QWidget*, const QString& title, const QString& text) override {
        notices.push_back({title, text, QString()});
    }
};

} // namespace kivaro
