/*
 * Implements a sectioned, scrolling list that only creates cells for rows in view. TableView turns
 * data-source counts and delegate heights into cached per-section geometry in sections_: a header,
 * row offsets and heights, a footer, and for inset-grouped tables a rounded background. Each
 * layout pass gives cells only to rows that intersect the bounds, and returns cells that scrolled
 * away to pools keyed by reuse identifier. The geometry is rebuilt lazily when reloadData sets
 * dirty_ or when the width changes, and the geometry queries rebuild it first. TableViewCell lays
 * out its image, labels and accessory, fills a grey highlight while selected or highlighted, and
 * carries a separator hairline that the table shows or hides. A touch highlights the pressed cell,
 * and a touch that ends on the same row selects it and tells the delegate.
 */
#include "kit/ui/TableView.h"

#include <algorithm>

#include "kit/foundation/Fatal.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Touch.h"

namespace kit {

namespace {
// Grey fill behind a selected or highlighted cell, also used for the overlay that fades out after
// an animated deselect.
Color highlightColor(const View& view) {
    return view.effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::white(0.23) : Color::white(0.82);
}
// The appearance's separator colour: a translucent grey.
Color defaultSeparatorColor(const View& view) {
    return view.effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::rgba(84 / 255.0, 84 / 255.0, 88 / 255.0, 0.6)
                                                                          : Color::rgba(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.29);
}
// Fill of each inset-grouped section's rounded background, chosen by the view's interface style.
Color groupColor(const View& view) {
    return view.effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::rgba(28 / 255.0, 28 / 255.0, 30 / 255.0)
                                                                          : Color::whiteColor();
}
}  // namespace

// --- Cell ---

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    // The image and labels live in contentView so its width can shrink for the accessory, which is
    // added to the cell itself.
    contentView_ = View::make();
    addSubview(contentView_);
    imageView_ = ImageView::make();
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    contentView_->addSubview(imageView_);
    textLabel_ = Label::make();
    contentView_->addSubview(textLabel_);
    // Only non-default styles get a detail label; layoutSubviews and the detailTextLabel accessor
    // rely on it being null for the default style.
    if (style != TableViewCellStyle::defaultStyle) {
        detailTextLabel_ = Label::make();
        detailTextLabel_->setTextColor(Color::systemGray());
        if (style == TableViewCellStyle::subtitle) detailTextLabel_->setFont(Font::systemFont(12));
        contentView_->addSubview(detailTextLabel_);
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    // The old built-in accessory is detached and dropped before building the new one, so switching
    // types never leaves two in the hierarchy.
    if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
    builtInAccessory_.reset();
    if (type == TableViewCellAccessoryType::disclosureIndicator) {
        auto chevron = Image::systemNamed("chevron.right");
        // If the system image cannot be found, the image view is still created with a null image,
        // so the 12x17 frame still reserves space at the trailing edge.
        builtInAccessory_ = ImageView::make(chevron ? chevron->withTintColor(Color::systemGray()) : nullptr);
        builtInAccessory_->setFrame(Rect(0, 0, 12, 17));
    } else if (type == TableViewCellAccessoryType::checkmark) {
        builtInAccessory_ = ImageView::make(Image::systemNamed("checkmark"));
        builtInAccessory_->setFrame(Rect(0, 0, 18, 18));
    }
    // A custom accessoryView takes precedence: the built-in one is kept but only shown once the
    // custom view is cleared.
    if (builtInAccessory_ && !accessoryView_) addSubview(builtInAccessory_);
    setNeedsLayout();
}

// Swaps the custom accessory. Setting one hides the built-in accessory; clearing it with nullptr
// brings the built-in one back.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) {
        if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
        addSubview(accessoryView_);
    } else if (builtInAccessory_) {
        addSubview(builtInAccessory_);
    }
    setNeedsLayout();
}

void TableViewCell::setSeparator(std::optional<Color> color, EdgeInsets inset) {
    // Hiding keeps the view, so a reused cell can show the line again without allocating.
    if (!color) {
        if (separator_) separator_->setHidden(true);
        return;
    }
    if (!separator_) {
        separator_ = View::make();
        separator_->setUserInteractionEnabled(false);
    }
    // Re-adds the line if it was detached, for example after a removeFromSuperview elsewhere.
    if (separator_->superview() != this) addSubview(separator_);
    separator_->setHidden(false);
    separator_->setBackgroundColor(*color);
    separatorLineInset_ = inset;
    layoutSeparator();
}

void TableViewCell::layoutSeparator() {
    if (!separator_ || separator_->isHidden()) return;
    // One device pixel high, in the cell's last pixel row.
    const double hairline = 1 / std::max(1.0, Screen::main().scale());
    Rect b = bounds();
    double left = b.minX() + separatorLineInset_.left, right = b.maxX() - separatorLineInset_.right;
    separator_->setFrame(Rect(left, b.maxY() - hairline, std::max(0.0, right - left), hairline));
    // Keeps the line as the top subview so it draws over the content and the fading highlight.
    if (subviews().back() != separator_) bringSubviewToFront(separator_.get());
}

void TableViewCell::setSelected(bool selected, bool animated) {
    // Returning early when the state is unchanged avoids starting a fade when a row that is
    // already deselected is deselected again.
    if (selected == selected_) return;
    selected_ = selected;
    // Any overlay still fading from an earlier deselect is removed first, so at most one overlay
    // exists at a time.
    if (fadingHighlight_) {
        fadingHighlight_->removeFromSuperview();
        fadingHighlight_.reset();
    }
    // Fades only when the highlight was visible and the cell is on screen: the cell is animated,
    // not still highlighted, has a selection style, and is in a window.
    if (!selected && animated && !highlighted_ && selectionStyle != TableViewCellSelectionStyle::none && window()) {
        // The highlight leaves as an overlay under the content that fades out; the cell itself
        // reads as unselected at once.
        auto fade = View::make(bounds());
        fade->setBackgroundColor(highlightColor(*this));
        fade->setUserInteractionEnabled(false);
        // Index 0 puts the overlay below contentView, so the text stays on top while the grey
        // fades.
        insertSubview(fade, 0);
        fadingHighlight_ = fade;
        // The completion holds only weak references, so a pending animation keeps neither the cell
        // nor the overlay alive.
        std::weak_ptr<View> weakSelf = weak_from_this();
        std::weak_ptr<View> weakFade = fade;
        View::animate(fadeDuration, 0, AnimationOptions::allowUserInteraction, [&] { fade->setAlpha(0); },
                      [weakSelf, weakFade](bool) {
                          auto fading = weakFade.lock();
                          if (fading) fading->removeFromSuperview();
                          auto self = std::static_pointer_cast<TableViewCell>(weakSelf.lock());
                          // The field is cleared only if it still points to this overlay, because
                          // a later setSelected may already have replaced it.
                          if (self && fading && self->fadingHighlight_ == fading) self->fadingHighlight_.reset();
                      });
    }
    // hasContents depends on selected_, so the cell is redrawn to add or remove the fill.
    setNeedsDisplay();
}

// The animated flag is ignored; highlighting always changes at once.
void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    const double margin = 16;
    double contentWidth = b.width();
    // A custom accessoryView wins over the built-in one. Its current bounds size decides the space
    // kept at the right. For example, with width 320 and a 12-wide chevron, the chevron sits at
    // x=292 and contentView is 292 wide.
    View* accessory = accessoryView_ ? accessoryView_.get() : builtInAccessory_.get();
    if (accessory) {
        Size s = accessory->bounds().size;
        accessory->setFrame(Rect(b.maxX() - margin - s.width, b.midY() - s.height / 2, s.width, s.height));
        contentWidth = b.width() - margin - s.width;
    }
    contentView_->setFrame(Rect(b.minX(), b.minY(), contentWidth, b.height()));
    Rect c = contentView_->bounds();
    double x = margin;
    if (auto image = imageView_->image()) {
        Size s = image->size();
        // The image is scaled down to fit the row height and never scaled up. A 40x40 image in a
        // 44-high row stays 40x40 and moves the text to x=16+40+16=72.
        double side = std::min(s.height, c.height());
        // The zero-height guard avoids dividing by zero for an empty image size.
        double w = s.height > 0 ? s.width * side / s.height : s.width;
        imageView_->setFrame(Rect(x, c.midY() - side / 2, w, side));
        x += w + margin;
    } else {
        // With no image, the view collapses to zero size and the text starts at the left margin.
        imageView_->setFrame(Rect(x, c.midY(), 0, 0));
    }
    Size text = textLabel_->intrinsicContentSize();
    double right = c.maxX() - margin;
    // Subtitle: the title and detail are stacked and centred as a pair, both as wide as the space
    // to the right margin.
    if (style_ == TableViewCellStyle::subtitle && detailTextLabel_) {
        Size detail = detailTextLabel_->intrinsicContentSize();
        double top = c.midY() - (text.height + detail.height) / 2;
        textLabel_->setFrame(Rect(x, top, std::max(0.0, right - x), text.height));
        detailTextLabel_->setFrame(Rect(x, top + text.height, std::max(0.0, right - x), detail.height));
    } else if (detailTextLabel_) {
        Size detail = detailTextLabel_->intrinsicContentSize();
        detailTextLabel_->setFrame(Rect(right - detail.width, c.midY() - detail.height / 2, detail.width, detail.height));
        double textRight = detail.width > 0 ? right - detail.width - 8 : right;
        textLabel_->setFrame(Rect(x, c.midY() - text.height / 2, std::max(0.0, std::min(text.width, textRight - x)), text.height));
    } else {
        textLabel_->setFrame(Rect(x, c.midY() - text.height / 2, std::max(0.0, right - x), text.height));
    }
    layoutSeparator();
}

void TableViewCell::drawContents(GraphicsContext& ctx) const {
    // Fills the whole bounds. The header's hasContents limits this to a selected or highlighted
    // cell whose selection style is not none.
    ctx.setColor(highlightColor(*this));
    Rect b = bounds();
    cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(ctx.cr);
}

// --- Table ---

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    // Lets the table bounce vertically even when its rows are shorter than the view.
    alwaysBounceVertical = true;
}

Color TableView::effectiveSeparatorColor() const { return separatorColor.value_or(defaultSeparatorColor(*this)); }

// The table delegate is held weakly and also becomes the scroll delegate. The table reloads
// because header views and heights come from the delegate.
void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    tableDelegate_ = d;
    delegate = d;
    reloadData();
}

// Registering the same identifier again replaces its factory.
void TableView::registerCell(const std::string& id, CellFactory factory) { factories_[id] = std::move(factory); }

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id) {
    // operator[] creates an empty pool for an unknown identifier, which then simply yields
    // nullptr.
    auto& pool = pool_[id];
    if (pool.empty()) return nullptr;
    auto cell = pool.back();
    pool.pop_back();
    // Selection is cleared without animation, so no fade overlay is left on a cell that is handed
    // out again.
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id, IndexPath) {
    // Pool first, then the registered factory.
    if (auto cell = dequeueReusableCell(id)) return cell;
    auto it = factories_.find(id);
    if (it == factories_.end())
        fatal("unable to dequeue a cell with identifier " + id + " - must register a class for the identifier");
    return it->second(id);
}

void TableView::reloadData() {
    // Every visible cell is detached and pooled. The geometry is rebuilt on the next layout or
    // geometry query, not here.
    for (auto& [ip, cell] : visible_) {
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    dirty_ = true;
    setNeedsLayout();
}

int TableView::numberOfSections() {
    auto ds = dataSource.lock();
    // No data source, or a negative count, gives 0 sections.
    return ds ? std::max(0, ds->numberOfSections(*this)) : 0;
}

int TableView::numberOfRowsInSection(int section) {
    auto ds = dataSource.lock();
    // Out-of-range sections report 0 rows, and negative counts are clamped to 0.
    if (!ds || section < 0 || section >= numberOfSections()) return 0;
    return std::max(0, ds->numberOfRowsInSection(*this, section));
}

// Inset groups keep their inset from the safe area across, clear of a turned phone's sensor housing.
double TableView::rowX() const { return style_ == TableViewStyle::insetGrouped ? groupInset + safeAreaInsets().left : 0; }

double TableView::rowWidth() const {
    if (style_ != TableViewStyle::insetGrouped) return bounds().width();
    EdgeInsets safe = safeAreaInsets();
    // For example, a 390-wide table with no safe-area insets gives 390-2*16=358. The result is
    // clamped at 0 for very narrow tables.
    return std::max(0.0, bounds().width() - 2 * groupInset - safe.left - safe.right);
}

void TableView::computeGeometry() {
    // Header, footer and background views of the old geometry are detached, because each rebuild
    // asks for, or creates, them anew.
    for (auto& s : sections_)
        for (auto* v : {s.header.get(), s.footer.get(), s.background.get()})
            if (v) v->removeFromSuperview();
    sections_.clear();
    auto ds = dataSource.lock();
    auto d = tableDelegate_.lock();
    using Kind = TableViewHeaderFooterView::Kind;
    auto titleView = [](Kind kind, const std::string& title) {
        auto v = std::make_shared<TableViewHeaderFooterView>(kind);
        v->textLabel()->setText(title);
        return v;
    };
    double y = 0;
    int count = numberOfSections();
    for (int si = 0; si < count; ++si) {
        Section s;
        std::shared_ptr<TableViewHeaderFooterView> headerTitle, footerTitle;
        // A delegate header view wins; otherwise a data-source title becomes a header title view.
        s.header = d ? d->viewForHeaderInSection(*this, si) : nullptr;
        if (!s.header && ds)
            if (auto title = ds->titleForHeaderInSection(*this, si)) s.header = headerTitle = titleView(Kind::header, *title);
        double h = d ? d->heightForHeaderInSection(*this, si) : -1;
        // A negative delegate height picks the default. With no header: 0 in a plain table, 18
        // otherwise. With a title in a grouped style: the larger of sectionHeaderHeight and the
        // title's height at the row width. Otherwise: sectionHeaderHeight.
        if (h < 0) {
            if (!s.header) h = style_ == TableViewStyle::plain ? 0 : 18;
            else if (headerTitle && style_ != TableViewStyle::plain)
                h = std::max(sectionHeaderHeight, headerTitle->heightForWidth(rowWidth()));
            else h = sectionHeaderHeight;
        }
        s.headerY = y;
        s.headerHeight = h;
        y += h;
        int rows = numberOfRowsInSection(si);
        for (int r = 0; r < rows; ++r) {
            double rh = d ? d->heightForRowAt(*this, IndexPath{si, r}) : -1;
            // A negative delegate row height falls back to rowHeight, so with no delegate every
            // row is 44.
            if (rh < 0) rh = rowHeight;
            s.rowY.push_back(y);
            s.rowHeight.push_back(rh);
            y += rh;
        }
        // Backgrounds exist only for inset-grouped sections with rows; layoutCells relies on this
        // when it reads rowY.front().
        if (style_ == TableViewStyle::insetGrouped && rows > 0) {
            s.background = View::make();
            s.background->layer()->setCornerRadius(groupCornerRadius);
            s.background->setClipsToBounds(true);
            s.background->setUserInteractionEnabled(false);
        }
        s.footer = d ? d->viewForFooterInSection(*this, si) : nullptr;
        if (!s.footer && ds)
            if (auto title = ds->titleForFooterInSection(*this, si)) s.footer = footerTitle = titleView(Kind::footer, *title);
        double fh = d ? d->heightForFooterInSection(*this, si) : -1;
        // The footer's height is 0 with no footer, the title's height at the row width for a
        // title, and sectionFooterHeight for a delegate view.
        if (fh < 0) fh = !s.footer ? 0 : footerTitle ? footerTitle->heightForWidth(rowWidth()) : sectionFooterHeight;
        s.footerY = y;
        s.footerHeight = fh;
        y += fh;
        sections_.push_back(std::move(s));
    }
    // The content height is the running total of all headers, rows and footers. The width is
    // stored so layoutSubviews can rebuild when the width changes, since title heights depend on
    // it.
    setContentSize(Size{bounds().width(), y});
    geometryWidth_ = bounds().width();
    dirty_ = false;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    if (dirty_) computeGeometry();
    // Invalid sections give nullptr.
    return section >= 0 && section < static_cast<int>(sections_.size()) ? sections_[static_cast<size_t>(section)].header
                                                                          : nullptr;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) {
    if (dirty_) computeGeometry();
    return section >= 0 && section < static_cast<int>(sections_.size()) ? sections_[static_cast<size_t>(section)].footer
                                                                          : nullptr;
}

Rect TableView::rectForRow(IndexPath ip) {
    if (dirty_) computeGeometry();
    // Invalid index paths give an empty Rect instead of failing.
    if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size())) return {};
    auto& s = sections_[static_cast<size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<int>(s.rowY.size())) return {};
    return Rect(rowX(), s.rowY[static_cast<size_t>(ip.row)], rowWidth(), s.rowHeight[static_cast<size_t>(ip.row)]);
}

std::optional<IndexPath> TableView::indexPathForRowAt(Point p) {
    if (dirty_) computeGeometry();
    for (size_t si = 0; si < sections_.size(); ++si) {
        auto& s = sections_[si];
        for (size_t r = 0; r < s.rowY.size(); ++r)
            if (p.y >= s.rowY[r] && p.y < s.rowY[r] + s.rowHeight[r] && p.x >= rowX() && p.x < rowX() + rowWidth())
                return IndexPath{static_cast<int>(si), static_cast<int>(r)};
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAt(IndexPath ip) {
    // Looks only at cells currently in view; it never asks the data source.
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    // Cells come out in index-path order, because visible_ is an ordered map.
    for (auto& [ip, c] : visible_) cells.push_back(c);
    return cells;
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Rebuilds only when dirty or when the width changed since the last rebuild.
    if (dirty_ || bounds().width() != geometryWidth_) computeGeometry();
    layoutCells();
}

void TableView::layoutCells() {
    auto ds = dataSource.lock();
    auto d = tableDelegate_.lock();
    Rect b = bounds();
    double top = b.minY(), bottom = b.maxY();
    // Rows in view, with their rectangles.
    std::map<IndexPath, Rect> wanted;
    for (size_t si = 0; si < sections_.size(); ++si) {
        auto& s = sections_[si];
        const int section = static_cast<int>(si);
        // Headers and footers are repositioned on every pass, but willDisplay… fires only when a
        // view is first added.
        if (s.header) {
            s.header->setFrame(Rect(rowX(), s.headerY, rowWidth(), s.headerHeight));
            if (s.header->superview() != this) {
                if (d) d->willDisplayHeaderView(*this, *s.header, section);
                addSubview(s.header);
            }
        }
        if (s.footer) {
            s.footer->setFrame(Rect(rowX(), s.footerY, rowWidth(), s.footerHeight));
            if (s.footer->superview() != this) {
                if (d) d->willDisplayFooterView(*this, *s.footer, section);
                addSubview(s.footer);
            }
        }
        if (s.background) {
            // The background covers the rows only, from the first row's top down to the footer's
            // top.
            s.background->setFrame(Rect(rowX(), s.rowY.front(), rowWidth(), s.footerY - s.rowY.front()));
            s.background->setBackgroundColor(groupColor(*this));
            // Index 0 keeps backgrounds beneath every other subview.
            if (s.background->superview() != this) insertSubview(s.background, 0);
        }
        for (size_t r = 0; r < s.rowY.size(); ++r) {
            double y = s.rowY[r], h = s.rowHeight[r];
            // Half-open test: a row whose bottom edge lies exactly at the top of the bounds is out
            // of view.
            if (y + h <= top || y >= bottom) continue;
            wanted[IndexPath{section, static_cast<int>(r)}] = Rect(rowX(), y, rowWidth(), h);
        }
    }
    // Cells that went out of view return to their pools first, so new rows can reuse them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        pool_[it->second->reuseIdentifier()].push_back(it->second);
        it = visible_.erase(it);
    }
    // Cells go under headers and footers but over the section backgrounds (which lie at the bottom).
    size_t backgrounds = 0;
    for (auto& s : sections_)
        if (s.background && s.background->superview() == this) ++backgrounds;
    for (auto& [ip, rect] : wanted) {
        auto it = visible_.find(ip);
        std::shared_ptr<TableViewCell> cell = it != visible_.end() ? it->second : nullptr;
        if (!cell && ds) {
            cell = ds->cellForRowAt(*this, ip);
            // A row for which the data source returns null is skipped and stays empty.
            if (!cell) continue;
            // A cell coming into view takes its selection from selected_, without animation. Only
            // new cells get willDisplayCell.
            cell->setSelected(selected_ == ip);
            if (d) d->willDisplayCell(*this, *cell, ip);
            visible_[ip] = cell;
        }
        if (!cell) continue;
        cell->setFrame(rect);
        const bool lastOfSection = ip.row + 1 >= static_cast<int>(sections_[static_cast<size_t>(ip.section)].rowY.size());
        // No line is shown under the last row of a section, or when separators are off. A cell's
        // own inset overrides the table's inset.
        if (separatorStyle == TableViewCellSeparatorStyle::none || lastOfSection) cell->setSeparator(std::nullopt, {});
        else cell->setSeparator(effectiveSeparatorColor(), cell->separatorInset.value_or(separatorInset));
        if (cell->superview() != this) insertSubview(cell, backgrounds);
    }
    // The group's rounded box is the default background of its cells: a section whose every row is
    // a cell with a background colour of its own (a clear banner, say) shows that instead.
    for (size_t si = 0; si < sections_.size(); ++si) {
        auto& s = sections_[si];
        if (!s.background) continue;
        // A row that is out of view has no cell and counts as having no background of its own. So
        // a section of three rows with one off screen keeps its rounded background shown.
        bool ownBackgrounds = !s.rowY.empty();
        for (size_t r = 0; r < s.rowY.size() && ownBackgrounds; ++r) {
            auto it = visible_.find(IndexPath{static_cast<int>(si), static_cast<int>(r)});
            ownBackgrounds = it != visible_.end() && it->second->backgroundColor().has_value();
        }
        s.background->setHidden(ownBackgrounds);
    }
}

void TableView::selectRow(std::optional<IndexPath> ip, bool animated) {
    // Only cells in view are updated; others take their state from selected_ when they appear. The
    // delegate is not told.
    if (selected_)
        if (auto c = cellForRowAt(*selected_)) c->setSelected(false, animated);
    selected_ = ip;
    if (ip)
        if (auto c = cellForRowAt(*ip)) c->setSelected(true, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
    if (auto c = cellForRowAt(ip)) c->setSelected(false, animated);
    // Clears the stored selection only if it is this row.
    if (selected_ == ip) selected_.reset();
}

void TableView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) {
    if (!allowsSelection || touches.empty()) return;
    // Only the first touch is used.
    pressed_ = indexPathForRowAt(touches.front()->locationIn(this));
    if (!pressed_) return;
    // Only a touch that landed in the row's cell selects it (a cell that takes no touches lets
    // them reach the table itself, which selects nothing).
    auto cell = cellForRowAt(*pressed_);
    View* touched = touches.front()->view();
    // If no cell is in view for the row, or the touch is outside it, the press is dropped and
    // touchesEnded does nothing.
    if (!cell || !touched || !touched->isDescendantOf(cell.get())) {
        pressed_.reset();
        return;
    }
    cell->setHighlighted(true);
}

void TableView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    // The press is copied and cleared first, so it is cleared on every return path.
    auto pressed = pressed_;
    pressed_.reset();
    if (!pressed || touches.empty()) return;
    if (auto c = cellForRowAt(*pressed)) c->setHighlighted(false);
    // The touch must end inside the same row it began in. Lifting elsewhere only removes the
    // highlight.
    if (indexPathForRowAt(touches.front()->locationIn(this)) != pressed) return;
    // Holds a strong reference to the table while the delegate runs, in case the callback releases
    // the table.
    auto keep = shared_from_this();
    selectRow(pressed, false);
    if (auto d = tableDelegate_.lock()) d->didSelectRowAt(*this, *pressed);
}

void TableView::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&) {
    // A cancelled touch only removes the highlight; nothing is selected.
    if (pressed_)
        if (auto c = cellForRowAt(*pressed_)) c->setHighlighted(false);
    pressed_.reset();
}

}  // namespace kit
