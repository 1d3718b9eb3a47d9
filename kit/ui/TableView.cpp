#include "kit/ui/TableView.h"

#include <algorithm>

#include "kit/foundation/Fatal.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Touch.h"

namespace kit {

// --- Cell ---

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = View::make();
    addSubview(contentView_);
    imageView_ = ImageView::make();
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    contentView_->addSubview(imageView_);
    textLabel_ = Label::make();
    contentView_->addSubview(textLabel_);
    if (style != TableViewCellStyle::defaultStyle) {
        detailTextLabel_ = Label::make();
        detailTextLabel_->setTextColor(Color::systemGray());
        if (style == TableViewCellStyle::subtitle) detailTextLabel_->setFont(Font::systemFont(12));
        contentView_->addSubview(detailTextLabel_);
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
    builtInAccessory_.reset();
    if (type == TableViewCellAccessoryType::disclosureIndicator) {
        auto chevron = Image::systemNamed("chevron.right");
        builtInAccessory_ = ImageView::make(chevron ? chevron->withTintColor(Color::systemGray()) : nullptr);
        builtInAccessory_->setFrame(Rect(0, 0, 12, 17));
    } else if (type == TableViewCellAccessoryType::checkmark) {
        builtInAccessory_ = ImageView::make(Image::systemNamed("checkmark"));
        builtInAccessory_->setFrame(Rect(0, 0, 18, 18));
    }
    if (builtInAccessory_ && !accessoryView_) addSubview(builtInAccessory_);
    setNeedsLayout();
}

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

void TableViewCell::setSelected(bool selected, bool) {
    if (selected == selected_) return;
    selected_ = selected;
    setNeedsDisplay();
}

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
        double side = std::min(s.height, c.height());
        double w = s.height > 0 ? s.width * side / s.height : s.width;
        imageView_->setFrame(Rect(x, c.midY() - side / 2, w, side));
        x += w + margin;
    } else {
        imageView_->setFrame(Rect(x, c.midY(), 0, 0));
    }
    Size text = textLabel_->intrinsicContentSize();
    double right = c.maxX() - margin;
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
}

void TableViewCell::drawContents(GraphicsContext& ctx) const {
    bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::dark;
    ctx.setColor(dark ? Color::white(0.23) : Color::white(0.82));
    Rect b = bounds();
    cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(ctx.cr);
}

// --- Table ---

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    alwaysBounceVertical = true;
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    tableDelegate_ = d;
    delegate = d;
    reloadData();
}

void TableView::registerCell(const std::string& id, CellFactory factory) { factories_[id] = std::move(factory); }

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id) {
    auto& pool = pool_[id];
    if (pool.empty()) return nullptr;
    auto cell = pool.back();
    pool.pop_back();
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id, IndexPath) {
    if (auto cell = dequeueReusableCell(id)) return cell;
    auto it = factories_.find(id);
    if (it == factories_.end())
        fatal("unable to dequeue a cell with identifier " + id + " - must register a class for the identifier");
    return it->second(id);
}

void TableView::reloadData() {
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
    return ds ? std::max(0, ds->numberOfSections(*this)) : 0;
}

int TableView::numberOfRowsInSection(int section) {
    auto ds = dataSource.lock();
    if (!ds || section < 0 || section >= numberOfSections()) return 0;
    return std::max(0, ds->numberOfRowsInSection(*this, section));
}

void TableView::computeGeometry() {
    for (auto& s : sections_)
        if (s.header) s.header->removeFromSuperview();
    sections_.clear();
    auto ds = dataSource.lock();
    auto d = tableDelegate_.lock();
    double y = 0;
    int count = numberOfSections();
    for (int si = 0; si < count; ++si) {
        Section s;
        s.header = d ? d->viewForHeaderInSection(*this, si) : nullptr;
        if (!s.header && ds) {
            if (auto title = ds->titleForHeaderInSection(*this, si)) {
                auto label = Label::make();
                label->setText(*title);
                label->setFont(Font::systemFont(13));
                label->setTextColor(Color::systemGray());
                auto box = View::make();
                box->addSubview(label);
                label->setFrame(Rect(16, 0, 0, 0));
                s.header = box;
            }
        }
        double h = d ? d->heightForHeaderInSection(*this, si) : -1;
        if (h < 0) h = s.header ? sectionHeaderHeight : (style_ == TableViewStyle::plain ? 0 : 18);
        s.headerY = y;
        s.headerHeight = h;
        y += h;
        int rows = numberOfRowsInSection(si);
        for (int r = 0; r < rows; ++r) {
            double rh = d ? d->heightForRowAt(*this, IndexPath{si, r}) : -1;
            if (rh < 0) rh = rowHeight;
            s.rowY.push_back(y);
            s.rowHeight.push_back(rh);
            y += rh;
        }
        sections_.push_back(std::move(s));
    }
    setContentSize(Size{bounds().width(), y});
    dirty_ = false;
}

Rect TableView::rectForRow(IndexPath ip) {
    if (dirty_) computeGeometry();
    if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size())) return {};
    auto& s = sections_[static_cast<size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<int>(s.rowY.size())) return {};
    return Rect(0, s.rowY[static_cast<size_t>(ip.row)], bounds().width(), s.rowHeight[static_cast<size_t>(ip.row)]);
}

std::optional<IndexPath> TableView::indexPathForRowAt(Point p) {
    if (dirty_) computeGeometry();
    for (size_t si = 0; si < sections_.size(); ++si) {
        auto& s = sections_[si];
        for (size_t r = 0; r < s.rowY.size(); ++r)
            if (p.y >= s.rowY[r] && p.y < s.rowY[r] + s.rowHeight[r] && p.x >= 0 && p.x < bounds().width())
                return IndexPath{static_cast<int>(si), static_cast<int>(r)};
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAt(IndexPath ip) {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& [ip, c] : visible_) cells.push_back(c);
    return cells;
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (dirty_) computeGeometry();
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
        if (s.header) {
            s.header->setFrame(Rect(0, s.headerY, b.width(), s.headerHeight));
            for (auto& sub : s.header->subviews())
                if (auto label = std::dynamic_pointer_cast<Label>(sub)) {
                    Size ls = label->intrinsicContentSize();
                    label->setFrame(Rect(16, s.headerHeight - ls.height - 6, b.width() - 32, ls.height));
                }
            if (s.header->superview() != this) addSubview(s.header);
        }
        for (size_t r = 0; r < s.rowY.size(); ++r) {
            double y = s.rowY[r], h = s.rowHeight[r];
            if (y + h <= top || y >= bottom) continue;
            wanted[IndexPath{static_cast<int>(si), static_cast<int>(r)}] = Rect(0, y, b.width(), h);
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
    for (auto& [ip, rect] : wanted) {
        auto it = visible_.find(ip);
        std::shared_ptr<TableViewCell> cell = it != visible_.end() ? it->second : nullptr;
        if (!cell && ds) {
            cell = ds->cellForRowAt(*this, ip);
            if (!cell) continue;
            cell->setSelected(selected_ == ip);
            if (d) d->willDisplayCell(*this, *cell, ip);
            visible_[ip] = cell;
        }
        if (!cell) continue;
        cell->setFrame(rect);
        if (cell->superview() != this) insertSubview(cell, 0);
    }
}

void TableView::selectRow(std::optional<IndexPath> ip, bool animated) {
    if (selected_)
        if (auto c = cellForRowAt(*selected_)) c->setSelected(false, animated);
    selected_ = ip;
    if (ip)
        if (auto c = cellForRowAt(*ip)) c->setSelected(true, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
    if (auto c = cellForRowAt(ip)) c->setSelected(false, animated);
    if (selected_ == ip) selected_.reset();
}

void TableView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) {
    if (!allowsSelection || touches.empty()) return;
    pressed_ = indexPathForRowAt(touches.front()->locationIn(this));
    if (!pressed_) return;
    // Only a touch that landed in the row's cell selects it (a cell that takes no touches lets
    // them reach the table itself, which selects nothing).
    auto cell = cellForRowAt(*pressed_);
    View* touched = touches.front()->view();
    if (!cell || !touched || !touched->isDescendantOf(cell.get())) {
        pressed_.reset();
        return;
    }
    cell->setHighlighted(true);
}

void TableView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    auto pressed = pressed_;
    pressed_.reset();
    if (!pressed || touches.empty()) return;
    if (auto c = cellForRowAt(*pressed)) c->setHighlighted(false);
    if (indexPathForRowAt(touches.front()->locationIn(this)) != pressed) return;
    auto keep = shared_from_this();
    selectRow(pressed, false);
    if (auto d = tableDelegate_.lock()) d->didSelectRowAt(*this, *pressed);
}

void TableView::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&) {
    if (pressed_)
        if (auto c = cellForRowAt(*pressed_)) c->setHighlighted(false);
    pressed_.reset();
}

}  // namespace kit
